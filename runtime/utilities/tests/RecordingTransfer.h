#pragma once
// A transfer back end for tests of Transfer templates: records each field's name, size
// and address, and can write a value into each field as a reader would.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

struct RecordingTransfer
{
    struct Field
    {
        std::string name;
        std::size_t size;
        const void* address;
    };
    std::vector<Field> fields;
    // When set, every field is filled with consecutive bytes from here, as a reader.
    const unsigned char* readFrom = nullptr;

    template <class T>
    void Transfer(T& value, const char* name)
    {
        fields.push_back({name, sizeof(T), &value});
        if (readFrom != nullptr)
        {
            std::memcpy(&value, readFrom, sizeof(T));
            readFrom += sizeof(T);
        }
    }
};
