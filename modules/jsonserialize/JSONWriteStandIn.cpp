/*
 * Builds JSON as a tree of nodes kept in one growing array and linked by index. The constructor
 * creates the root object at index 0, each Transfer appends a node under the current object, and
 * OutputToString walks the tree from the root, quoting strings through AppendJSONString. Nodes are
 * never removed, so indices stay valid, while references into the array may move when it grows.
 * Scalars are stored as ready-made text, so writing only adds quoting, separators and indentation.
 */
#include "modules/jsonserialize/JSONWriteStandIn.h"

#include "runtime/utilities/Format.h"

// The flags and output arguments are ignored. The root object always takes index 0, which both the
// starting value of m_Current and OutputToString rely on.
JSONWrite::JSONWrite(int, core::string*) : m_Nodes(kMemInput)
{
    Node& root = m_Nodes.emplace_back();
    root.kind = kObject;
}

int JSONWrite::AddChild(int parent, Kind kind, const char* name)
{
    // The new node's index is the size before the append, e.g. 3 when three nodes already exist.
    const int index = static_cast<int>(m_Nodes.size());
    Node& node = m_Nodes.emplace_back();
    node.kind = kind;
    if (name != nullptr)
        node.key = name;
    // The parent is looked up after the append, which may have moved it.
    m_Nodes[parent].children.push_back(index);
    return index;
}

void JSONWrite::Transfer(core::string& value, const char* name, int)
{
    const int node = AddNode(kString, name);
    m_Nodes[node].value = value;
}

void JSONWrite::Transfer(int& value, const char* name, int)
{
    const int node = AddNode(kNumber, name);
    // Numbers are stored as their decimal text, so -5 becomes "-5" and is later written unquoted.
    m_Nodes[node].value = Format("%d", value);
}

void JSONWrite::Transfer(bool& value, const char* name, int)
{
    const int node = AddNode(kBool, name);
    m_Nodes[node].value = value ? "true" : "false";
}

void AppendJSONString(core::string& out, const core::string& text)
{
    out += '"';
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += Format("\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            else
                out += c;
            break;
        }
    }
    out += '"';
}

void JSONWrite::Write(int index, core::string& out, bool pretty, int depth) const
{
    const Node& node = m_Nodes[index];
    if (node.kind == kString)
    {
        AppendJSONString(out, node.value);
        return;
    }
    if (node.kind != kObject && node.kind != kArray)
    {
        out += node.value;
        return;
    }
    // Objects write each child's key before its value, while arrays write the values alone.
    const bool object = node.kind == kObject;
    out += object ? '{' : '[';
    for (std::size_t i = 0; i < node.children.size(); ++i)
    {
        if (i > 0)
            out += ',';
        if (pretty)
        {
            out += '\n';
            out.append(static_cast<std::size_t>(depth + 1) * 4, ' ');
        }
        const Node& child = m_Nodes[node.children[i]];
        if (object)
        {
            AppendJSONString(out, child.key);
            out += pretty ? ": " : ":";
        }
        Write(node.children[i], out, pretty, depth + 1);
    }
    // An empty object or array stays on one line as {} or [], even when pretty.
    if (pretty && !node.children.empty())
    {
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 4, ' ');
    }
    out += object ? '}' : ']';
}

void JSONWrite::OutputToString(core::string& out, bool pretty) const
{
    // Replaces the string's contents rather than appending, and always starts at root node 0.
    out.clear();
    Write(0, out, pretty, 0);
}
