// The JSON writer stand-in: nested records, arrays of records and escaped strings, written
// compact and indented.
#include "modules/jsonserialize/JSONWriteStandIn.h"

#include <gtest/gtest.h>

namespace
{
struct JSONInner
{
    int n = 1;
    template <class T> void Transfer(T& transfer) { transfer.Transfer(n, "n"); }
};
struct JSONOuter
{
    core::string text = "a\"b\\c\n\x01";
    bool flag = true;
    JSONInner inner;
    dynamic_array<JSONInner> list{kMemInput};
    template <class T> void Transfer(T& transfer)
    {
        transfer.Transfer(text, "text");
        transfer.Transfer(flag, "flag");
        transfer.Transfer(inner, "inner");
        transfer.Transfer(list, "list");
    }
};
} // namespace

TEST(JSONWriteStandIn, NestedRecordsArraysAndEscapes)
{
    JSONOuter outer;
    // Gives two elements: the first keeps n = 1 and the second is set to -5, so the array shows a
    // default and a changed record in order.
    outer.list.resize_initialized(2);
    outer.list[1].n = -5;
    JSONWrite writer;
    outer.Transfer(writer);
    core::string text;
    writer.OutputToString(text, false);
    EXPECT_EQ("{\"text\":\"a\\\"b\\\\c\\n\\u0001\",\"flag\":true,\"inner\":{\"n\":1},\"list\":[{\"n\":1},{\"n\":-5}]}",
              text);
    // The same writer is output a second time, showing that writing leaves the tree intact and
    // that OutputToString clears the string first. Each nested level is indented by four more
    // spaces.
    writer.OutputToString(text, true);
    EXPECT_EQ(
        "{\n    \"text\": \"a\\\"b\\\\c\\n\\u0001\",\n    \"flag\": true,\n    \"inner\": {\n        \"n\": 1\n    },\n"
        "    \"list\": [\n        {\n            \"n\": 1\n        },\n        {\n            \"n\": -5\n        }\n"
        "    ]\n}",
        text);
}
