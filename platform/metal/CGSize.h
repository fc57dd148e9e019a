#pragma once
// A size in points or pixels, two doubles, as the system's geometry gives it.

struct CGSize
{
    double width = 0.0;
    double height = 0.0;
};
