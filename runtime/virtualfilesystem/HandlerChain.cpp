/*
 * Implements a handler that passes each request on to its member handlers, always walking m_Links
 * from the newest member to the oldest. Yes/no requests stop at the first member that answers true
 * (AnyMember). Queries about one entry go to the first member whose Exists accepts it
 * (MemberWithEntry). Path and name queries take the first member whose answer is not a plain echo
 * or null. InitializeFileEntry makes the chain both handler and file-operations object of each
 * entry, while the chain's own stream operations only fail or return 0.
 */
#include "runtime/virtualfilesystem/HandlerChain.h"

#include <cstring>

// The member list is allocated under the file memory label.
HandlerChain::HandlerChain() : m_Links(kMemFile)
{
}

HandlerChain& HandlerChain::First(FileSystemHandler* handler)
{
    // Clearing first makes First restart the chain: First(a).Then(b) gives [a, b] whatever was
    // there before, and b is then asked before a.
    m_Links.clear();
    m_Links.push_back(handler);
    return *this;
}

HandlerChain& HandlerChain::Then(FileSystemHandler* handler)
{
    // Lookups run from the back, so a member added later is asked before every earlier one.
    m_Links.push_back(handler);
    return *this;
}

void HandlerChain::PushHandler(FileSystemHandler* handler)
{
    // Same as Then without the chaining return; duplicates are not checked, so a handler pushed
    // twice appears twice.
    m_Links.push_back(handler);
}

void HandlerChain::PopHandler(FileSystemHandler* handler)
{
    // Walking backwards means an erase never shifts an entry still to be visited: popping a from
    // [a, b, a] leaves [b].
    for (std::size_t i = m_Links.size(); i-- > 0;)
    {
        if (m_Links[i] == handler)
            m_Links.erase(m_Links.begin() + i);
    }
}

void HandlerChain::ClearHandlers()
{
    m_Links.clear();
}

template <typename TAsk>
bool HandlerChain::AnyMember(TAsk ask) const
{
    // i-- > 0 starts at size-1 and stops after index 0; an empty chain answers false without
    // asking anyone, and members older than the first true answer are never asked.
    for (std::size_t i = m_Links.size(); i-- > 0;)
    {
        if (ask(*m_Links[i]))
            return true;
    }
    return false;
}

FileSystemHandler* HandlerChain::MemberWithEntry(FileEntryData& entry)
{
    // Existence picks the member, so a newer member shadows an older one for any entry both have,
    // and a member without the entry is never asked about it.
    for (std::size_t i = m_Links.size(); i-- > 0;)
    {
        if (m_Links[i]->Exists(entry))
            return m_Links[i];
    }
    return nullptr;
}

// ---- File operations: a member that opens the entry serves it from then on ----------

bool HandlerChain::Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior)
{
    // The first member, newest first, whose Open succeeds is the only one that opens the entry;
    // permission and behavior pass through unchanged.
    return AnyMember([&](FileSystemHandler& member) { return member.Open(entry, permission, behavior); });
}

bool HandlerChain::Read(FileEntryData&, std::uint64_t, std::uint64_t, void*, std::uint64_t*)
{
    // The chain holds no stream of its own: reads, writes, seeks and length changes fail, and
    // Position gives 0, for an entry whose file operations still point at the chain.
    return false;
}

bool HandlerChain::Read(FileEntryData&, std::uint64_t, void*, std::uint64_t*)
{
    return false;
}

bool HandlerChain::Write(FileEntryData&, std::uint64_t, std::uint64_t, const void*, std::uint64_t*)
{
    return false;
}

bool HandlerChain::Write(FileEntryData&, std::uint64_t, const void*, std::uint64_t*)
{
    return false;
}

bool HandlerChain::Close(FileEntryData&)
{
    // Close succeeds because the chain keeps nothing per entry to release.
    return true;
}

bool HandlerChain::Seek(FileEntryData&, std::int64_t, FileOrigin)
{
    return false;
}

std::uint64_t HandlerChain::Position(FileEntryData&)
{
    return 0;
}

bool HandlerChain::SetLength(FileEntryData&, std::uint64_t)
{
    return false;
}

std::uint64_t HandlerChain::Size(FileEntryData& entry)
{
    // An entry that no member has reports size 0 rather than an error.
    FileSystemHandler* member = MemberWithEntry(entry);
    return member != nullptr ? member->Size(entry) : 0;
}

// ---- Paths ----------------------------------------------------------------------------

bool HandlerChain::CanHandle(const char* path) const
{
    return AnyMember([&](FileSystemHandler& member) { return member.CanHandle(path); });
}

core::string HandlerChain::ToAbsolute(const char* path) const
{
    // A member's answer counts only when it differs from the input text: if the newest member
    // returns "a.txt" unchanged, the next one is asked. When none changes it, the input is
    // returned as a copy.
    for (std::size_t i = m_Links.size(); i-- > 0;)
    {
        core::string result = m_Links[i]->ToAbsolute(path);
        if (std::strcmp(result.c_str(), path) != 0)
            return result;
    }
    return core::string(path, kMemString);
}

bool HandlerChain::IsAbsoluteFilePath(const char* path) const
{
    return AnyMember([&](FileSystemHandler& member) { return member.IsAbsoluteFilePath(path); });
}

void HandlerChain::InitializeFileEntry(FileEntryData& entry)
{
    // The members' own InitializeFileEntry is not called, so they set up nothing for this entry.
    entry.m_FileSystemHandler = this;
    entry.m_FileOperations = this;
}

// Nothing to undo, since InitializeFileEntry allocated nothing.
void HandlerChain::DestroyFileEntry(FileEntryData&)
{
}

bool HandlerChain::Parent(FileEntryData& entry, core::string& out)
{
    return AnyMember([&](FileSystemHandler& member) { return member.Parent(entry, out); });
}

const char* HandlerChain::Filename(FileEntryData& entry)
{
    // The first non-null name wins; null when no member names the entry.
    for (std::size_t i = m_Links.size(); i-- > 0;)
    {
        if (const char* name = m_Links[i]->Filename(entry))
            return name;
    }
    return nullptr;
}

// ---- Queries answered by the member that has the entry --------------------------------

bool HandlerChain::IsDir(FileEntryData& entry)
{
    // False when no member has the entry, the same as for an existing file.
    FileSystemHandler* member = MemberWithEntry(entry);
    return member != nullptr && member->IsDir(entry);
}

bool HandlerChain::IsHidden(FileEntryData& entry)
{
    FileSystemHandler* member = MemberWithEntry(entry);
    return member != nullptr && member->IsHidden(entry);
}

bool HandlerChain::IsSymLink(FileEntryData& entry)
{
    FileSystemHandler* member = MemberWithEntry(entry);
    return member != nullptr && member->IsSymLink(entry);
}

DateTime HandlerChain::LastModified(FileEntryData& entry)
{
    FileSystemHandler* member = MemberWithEntry(entry);
    // A default DateTime stands for an entry that no member has.
    return member != nullptr ? member->LastModified(entry) : DateTime();
}

bool HandlerChain::Exists(FileEntryData& entry)
{
    // True exactly when MemberWithEntry would find a member.
    return AnyMember([&](FileSystemHandler& member) { return member.Exists(entry); });
}

// ---- Operations the first willing member performs -------------------------------------

bool HandlerChain::IsLocked(FileEntryData& entry)
{
    return AnyMember([&](FileSystemHandler& member) { return member.IsLocked(entry); });
}

bool HandlerChain::HasFastHash(FileEntryData& entry, Hash128& out)
{
    return AnyMember([&](FileSystemHandler& member) { return member.HasFastHash(entry, out); });
}

bool HandlerChain::SetFlags(FileEntryData& entry, std::uint32_t mask, std::uint32_t value)
{
    // Like the other changing operations below, a member that returns false passes the request on
    // to older members; the search ends at the first success.
    return AnyMember([&](FileSystemHandler& member) { return member.SetFlags(entry, mask, value); });
}

bool HandlerChain::CreateAsFile(FileEntryData& entry)
{
    return AnyMember([&](FileSystemHandler& member) { return member.CreateAsFile(entry); });
}

bool HandlerChain::CreateAsDir(FileEntryData& entry)
{
    return AnyMember([&](FileSystemHandler& member) { return member.CreateAsDir(entry); });
}

bool HandlerChain::Delete(FileEntryData& entry, bool recursive)
{
    return AnyMember([&](FileSystemHandler& member) { return member.Delete(entry, recursive); });
}

bool HandlerChain::MoveToTrash(FileEntryData& entry)
{
    // No trash is involved: the entry is deleted recursively by the first member that accepts the
    // Delete.
    return Delete(entry, true);
}

bool HandlerChain::Target(FileEntryData& entry, FileSystemEntry& out)
{
    return AnyMember([&](FileSystemHandler& member) { return member.Target(entry, out); });
}

bool HandlerChain::Lock(FileEntryData& entry, FileLockMode mode)
{
    return AnyMember([&](FileSystemHandler& member) { return member.Lock(entry, mode); });
}

bool HandlerChain::Copy(FileEntryData& from, FileEntryData& to)
{
    return AnyMember([&](FileSystemHandler& member) { return member.Copy(from, to); });
}

bool HandlerChain::AtomicMove(FileEntryData& from, FileEntryData& to)
{
    return AnyMember([&](FileSystemHandler& member) { return member.AtomicMove(from, to); });
}

PlenxGUID HandlerChain::GetAssetGUID(FileEntryData& entry)
{
    // A default-constructed GUID counts as no answer, so the first member with a non-default GUID
    // decides.
    for (std::size_t i = m_Links.size(); i-- > 0;)
    {
        const PlenxGUID guid = m_Links[i]->GetAssetGUID(entry);
        if (guid != PlenxGUID())
            return guid;
    }
    return PlenxGUID();
}

bool HandlerChain::MakeLocal(FileEntryData& entry, bool force)
{
    return AnyMember([&](FileSystemHandler& member) { return member.MakeLocal(entry, force); });
}

bool HandlerChain::Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void* cursor,
                             FileEnumerationFlag flags)
{
    // Unlike the other requests, every member is asked: the call comes before || any, so it is
    // never skipped. All results go into the same list, newest member first, and the result is
    // true when at least one member succeeded.
    bool any = false;
    for (std::size_t i = m_Links.size(); i-- > 0;)
        any = m_Links[i]->Enumerate(path, list, recursive, cursor, flags) || any;
    return any;
}

bool HandlerChain::Touch(FileEntryData&)
{
    // Touch always fails on the chain; members are not asked.
    return false;
}
