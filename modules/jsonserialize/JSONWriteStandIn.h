#pragma once
// Stand-in for the JSON writer transfer back end of the JSON serialization, as far as the
// input module uses it: members added in transfer order under their keys (strings,
// integers, booleans, records with their own Transfer as nested objects, arrays of such
// records), written compact or indented by 4 spaces. Replaced when JSON serialization
// lands; the callers keep these names.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <cstdint>

class JSONWrite
{
public:
    explicit JSONWrite(int flags = 0, core::string* output = nullptr);

    void Transfer(core::string& value, const char* name, int metaFlags = 0);
    void Transfer(int& value, const char* name, int metaFlags = 0);
    void Transfer(bool& value, const char* name, int metaFlags = 0);
    template <typename T> void Transfer(dynamic_array<T>& values, const char* name, int metaFlags = 0)
    {
        const int array = AddNode(kArray, name);
        for (T& value : values)
        {
            const int element = AddChild(array, kObject, nullptr);
            EnterAndTransfer(element, value);
        }
    }
    template <typename T> void Transfer(T& record, const char* name, int metaFlags = 0)
    {
        EnterAndTransfer(AddNode(kObject, name), record);
    }

    // The document: one object holding everything transferred.
    void OutputToString(core::string& out, bool pretty) const;

private:
    enum Kind
    {
        kObject,
        kArray,
        kString,
        kNumber,
        kBool,
    };
    struct Node
    {
        Kind kind;
        core::string key;
        // The text of a string, the digits of a number, "true" or "false".
        core::string value;
        dynamic_array<int> children;
    };

    template <typename T> void EnterAndTransfer(int node, T& record)
    {
        const int outer = m_Current;
        m_Current = node;
        record.Transfer(*this);
        m_Current = outer;
    }
    // A member of the current object.
    int AddNode(Kind kind, const char* name) { return AddChild(m_Current, kind, name); }
    int AddChild(int parent, Kind kind, const char* name);
    void Write(int node, core::string& out, bool pretty, int depth) const;

    // Nodes refer to each other by index: the array grows while they are added.
    dynamic_array<Node> m_Nodes;
    int m_Current = 0;
};

// Appends the text as a JSON string literal: quotes, backslashes and control characters
// escaped, every other byte as it is.
void AppendJSONString(core::string& out, const core::string& text);
