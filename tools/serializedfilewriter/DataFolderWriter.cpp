/*
 * Turns a parsed description into a data folder on disk through one long method,
 * DataFolderWriter::Write, which runs in fixed phases. It plans every file and object, checks that
 * references into listed files name planned objects, creates every object, then sets their fields.
 * Objects of classes with a registered builder have their members split between plain field
 * setting and that builder. Finally each file is serialized to memory and written under the
 * folder. Two function-local statics are shared with the rest of the program: the builder registry
 * keyed by class name, and the folder that descriptions name files in, which Write sets before
 * anything else.
 */
#include "tools/serializedfilewriter/DataFolderWriter.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/StringUtilities.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/ObjectFieldWriter.h"

#include <map>
#include <string>
#include <unordered_set>

namespace
{
// One object to place in a file; instanceID stays 0 until the creation phase fills it in.
struct PlannedObject
{
    const Plenx::Type* type = nullptr;
    std::int64_t localIdentifier = 0;
    // The description of its fields, null for an object the writer adds on its own.
    const ManifestObject* description = nullptr;
    int instanceID = 0;
    // Written in the object's place when its class's builder gives one.
    std::shared_ptr<SerializedFileWriter::Record> replacement;
};

// A function-local static is built on first use, so builders registered from other translation
// units before Write are all seen.
std::map<std::string, DescribedClassBuilder>& DescribedClassBuilders()
{
    static std::map<std::string, DescribedClassBuilder> s_Builders;
    return s_Builders;
}

// Options start as the writer's defaults and are overridden by the description's own file options.
struct PlannedFile
{
    core::string name;
    SerializedFileWriter::Options options;
    std::vector<PlannedObject> objects;
    // The local identifiers of the objects, for the reference checks: one look-up each.
    std::unordered_set<std::int64_t> identifiers;
};

// A null type, a type without a factory, or an abstract or stripped type cannot be made.
bool CanProduce(const Plenx::Type* type)
{
    return type != nullptr && type->GetFactory() != nullptr && !type->IsAbstract() && !type->IsStripped();
}

// Names stay inside the folder: relative, without ".." components.
bool IsNameInsideFolder(const core::string& name)
{
    // A leading slash or backslash marks an absolute path and is refused.
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    std::size_t start = 0;
    // The loop runs to name.size() inclusive so the last component, which ends at the string's
    // end, is checked too; for "a/../b" the components are "a", "..", "b" and the second one
    // rejects the name, while "a..b" passes because only a component of exactly two dots counts.
    while (start <= name.size())
    {
        std::size_t end = start;
        while (end < name.size() && name[end] != '/' && name[end] != '\\')
            ++end;
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.')
            return false;
        start = end + 1;
    }
    return true;
}

// A value of -1 means unset and leaves the default; any other value becomes true when nonzero.
void ApplyFileOptions(const ManifestFile& file, SerializedFileWriter::Options& options)
{
    if (file.version >= 0)
        options.version = file.version;
    if (file.bigEndian >= 0)
        options.bigEndian = file.bigEndian != 0;
    if (file.typeTrees >= 0)
        options.typeTrees = file.typeTrees != 0;
}

// A reference into a file of the folder must name one of its objects, or it would read as
// null. Files the description does not list (the built-in resources, say) are not checked.
bool CheckReferences(const ManifestValue& value, const PlannedFile& current, const std::vector<PlannedFile>& files,
                     core::string& error)
{
    // An empty text means the current file. Other names are matched without regard to case, and
    // the loop does not stop, so with several matches the last file wins.
    if (value.kind == ManifestValue::kReference)
    {
        const PlannedFile* target = &current;
        if (!value.text.empty())
        {
            target = nullptr;
            for (const PlannedFile& file : files)
                if (StrICmp(file.name.c_str(), value.text.c_str()) == 0)
                    target = &file;
            if (target == nullptr)
                return true;
        }
        if (target->identifiers.count(value.localIdentifier) != 0)
            return true;
        error = Format("line %d: %s has no object %lld", value.line, target->name.c_str(),
                       static_cast<long long>(value.localIdentifier));
        return false;
    }
    // Structures and arrays are walked recursively, so a reference nested at any depth is checked.
    for (const ManifestValue& child : value.children)
        if (!CheckReferences(child, current, files, error))
            return false;
    return true;
}

// Every object the writer made is destroyed again, whatever happened.
class MadeObjects
{
public:
    // IDToPointer can give null for an object that is already gone; those entries are skipped.
    ~MadeObjects()
    {
        for (int instanceID : m_IDs)
            if (Object* object = Object::IDToPointer(instanceID))
                UnloadObject(object);
    }
    void Add(int instanceID) { m_IDs.push_back(instanceID); }

private:
    std::vector<int> m_IDs;
};
} // namespace

void RegisterDescribedClassBuilder(const char* className, const DescribedClassBuilder& builder)
{
    // Assigning through the map replaces an earlier builder for the same name.
    DescribedClassBuilders()[className] = builder;
}

namespace
{
core::string& DescribedFilesFolder()
{
    static core::string s_Folder;
    return s_Folder;
}
} // namespace

const core::string& GetDescribedFilesFolder()
{
    return DescribedFilesFolder();
}

bool DataFolderWriter::Write(const DataFolderManifest& manifest, const core::string& folder, core::string& error)
{
    // Clearing both error and m_Written makes a failed call report only this attempt.
    error.clear();
    m_Written.clear();
    DescribedFilesFolder() = m_DescriptionFolder;
    std::vector<PlannedFile> files;

    // The project-wide managers this program has, then the descriptions of their fields.
    files.push_back(PlannedFile{kGlobalGameManagersFileName, m_Defaults, {}, {}});
    // The manager of slot s gets local identifier s + 1, so identifiers start at 1. Slots whose
    // class cannot be made get no object, and listed-files-only mode plans none at all.
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount && !m_ListedFilesOnly; ++slot)
    {
        const Plenx::Type* type = RTTI::FindTypeByName(ManagerContext::GetSlotClassName(slot), kCaseSensitive);
        if (CanProduce(type))
            files[0].objects.push_back(PlannedObject{type, slot + 1, nullptr, 0, nullptr});
    }
    for (const ManifestObject& manager : manifest.m_Managers)
    {
        int slot = 0;
        // The match is exact and case-sensitive, unlike the case-insensitive file-name comparisons
        // below.
        while (slot < ManagerContext::kGlobalManagerCount && manager.className != ManagerContext::GetSlotClassName(slot))
            ++slot;
        if (slot == ManagerContext::kGlobalManagerCount)
        {
            error = Format("line %d: %s is not a project-wide manager", manager.line, manager.className.c_str());
            return false;
        }
        PlannedObject* planned = nullptr;
        for (PlannedObject& object : files[0].objects)
            if (object.localIdentifier == slot + 1)
                planned = &object;
        // This happens when the slot exists but its class could not be made, or always in
        // listed-files-only mode, where no managers were planned.
        if (planned == nullptr)
        {
            error = Format("line %d: this program has no class %s", manager.line, manager.className.c_str());
            return false;
        }
        planned->description = &manager;
    }

    // The assets of the managers start with their preload list.
    const Plenx::Type* preloadType = RTTI::FindTypeByName("PreloadData", kCaseSensitive);
    // In listed-files-only mode no PreloadData is planned, so its absence is tolerated there.
    if (!CanProduce(preloadType) && !m_ListedFilesOnly)
    {
        error = "this program has no class PreloadData";
        return false;
    }
    files.push_back(PlannedFile{kGlobalGameManagersAssetsFileName, m_Defaults, {}, {}});
    if (!m_ListedFilesOnly)
        files[1].objects.push_back(PlannedObject{preloadType, 1, nullptr, 0, nullptr});

    for (const ManifestFile& file : manifest.m_Files)
    {
        if (StrICmp(file.name.c_str(), kGlobalGameManagersFileName) == 0)
        {
            error = Format("line %d: %s is made from the managers of this program; give their fields with "
                           "'manager <class>'",
                           file.line, kGlobalGameManagersFileName);
            return false;
        }
        if (!IsNameInsideFolder(file.name))
        {
            error = Format("line %d: the file name '%s' leaves the data folder", file.line, file.name.c_str());
            return false;
        }
        // A description of the assets file merges into the file already planned at index 1 instead
        // of adding a second one; its options still apply.
        const bool assets = StrICmp(file.name.c_str(), kGlobalGameManagersAssetsFileName) == 0;
        if (!assets)
            files.push_back(PlannedFile{file.name, m_Defaults, {}, {}});
        // files.back() is read after the push_back, so the reference is valid for this iteration
        // even if the vector reallocated.
        PlannedFile& planned = assets ? files[1] : files.back();
        ApplyFileOptions(file, planned.options);
        for (const ManifestObject& object : file.objects)
        {
            const Plenx::Type* type = RTTI::FindTypeByName(object.className.c_str(), kCaseSensitive);
            if (type == nullptr)
            {
                error = Format("line %d: this program has no class %s", object.line, object.className.c_str());
                return false;
            }
            if (!CanProduce(type))
            {
                error = Format("line %d: the class %s cannot be made (abstract or stripped)", object.line,
                               object.className.c_str());
                return false;
            }
            // Object 1 of the assets file is the planned PreloadData; its description is attached
            // to that object rather than added as a duplicate.
            if (assets && object.localIdentifier == 1 && !m_ListedFilesOnly)
            {
                if (type != preloadType)
                {
                    error = Format("line %d: object 1 of %s is its PreloadData", object.line,
                                   kGlobalGameManagersAssetsFileName);
                    return false;
                }
                planned.objects[0].description = &object;
                continue;
            }
            planned.objects.push_back(PlannedObject{type, object.localIdentifier, &object, 0, nullptr});
        }
    }

    // The identifier sets are filled only after every file is planned, so a reference to a file
    // listed later still resolves.
    for (PlannedFile& file : files)
    {
        file.identifiers.reserve(file.objects.size());
        for (const PlannedObject& object : file.objects)
            file.identifiers.insert(object.localIdentifier);
    }
    // References are checked before anything is created, so a fault here leaves no objects to
    // destroy.
    for (const PlannedFile& file : files)
        for (const PlannedObject& object : file.objects)
            if (object.description != nullptr && !CheckReferences(object.description->fields, file, files, error))
                return false;

    // Every object exists before any field is set, so references between them resolve.
    MadeObjects made;
    for (PlannedFile& file : files)
        for (PlannedObject& object : file.objects)
        {
            // Each object is created under its file name and local identifier so that references
            // set in the next phase can find it.
            Object* produced = SerializedFileWriter::CreateObject(object.type, file.name, object.localIdentifier);
            if (produced == nullptr)
            {
                error = Format("%s could not be made for %s", object.type->GetName(), file.name.c_str());
                return false;
            }
            object.instanceID = produced->GetInstanceID();
            made.Add(object.instanceID);
        }
    for (PlannedFile& file : files)
    {
        // The field writer is bound to the current file's name, which is what a reference without
        // a file name resolves against.
        const ObjectFieldWriter fields(file.name);
        for (PlannedObject& object : file.objects)
        {
            // Objects without a description, such as managers not named in it, keep the values a
            // new object has.
            if (object.description == nullptr)
                continue;
            Object& target = *Object::IDToPointer(object.instanceID);
            const auto builder = DescribedClassBuilders().find(object.type->GetName());
            if (builder == DescribedClassBuilders().end())
            {
                if (!fields.Apply(target, object.description->fields, error))
                    return false;
                continue;
            }
            // Copying the fields and then clearing the children keeps the structure's own kind and
            // line in both halves. For a description with members x, y and z where the builder
            // takes only y, stored ends up holding x and z and taken holds y.
            ManifestValue stored = object.description->fields;
            ManifestValue taken = stored;
            taken.children.clear();
            stored.children.clear();
            for (const ManifestValue& member : object.description->fields.children)
                (builder->second.TakesMember(member.name.c_str()) ? taken : stored).children.push_back(member);
            std::unique_ptr<SerializedFileWriter::Record> replacement;
            // Stored fields are set first so Build sees them, and the short-circuit skips Build
            // when setting them fails.
            if (!fields.Apply(target, stored, error) ||
                !builder->second.Build(target, taken, file.options, replacement, error))
                return false;
            object.replacement = std::move(replacement);
        }
    }

    if (!IsDirectoryCreated(folder) && !CreateDirectoryRecursive(folder))
    {
        error = Format("the folder %s cannot be made", folder.c_str());
        return false;
    }
    for (std::size_t f = 0; f < files.size(); ++f)
    {
        PlannedFile& file = files[f];
        // In listed-files-only mode the two manager files are skipped unless the description put
        // objects into the assets file.
        if (m_ListedFilesOnly && f < 2 && file.objects.empty())
            continue;
        SerializedFileWriter writer(file.options);
        for (PlannedObject& object : file.objects)
        {
            // A builder's replacement record is written instead of the live object.
            if (object.replacement != nullptr)
                writer.AddRecord(*object.replacement, object.localIdentifier);
            else
                writer.AddObject(*Object::IDToPointer(object.instanceID), object.localIdentifier);
        }
        std::vector<std::uint8_t> bytes;
        // Serializing to memory first means a file is opened only once its bytes are complete. A
        // failure still leaves the files written earlier on disk, and they stay listed in
        // m_Written.
        if (!writer.WriteToMemory(file.name, bytes))
        {
            error = Format("%s could not be written", file.name.c_str());
            return false;
        }
        const core::string path = AppendPathName(folder, file.name);
        // A file name with folder components gets its subfolders created under the data folder.
        const core::string parent = DeleteLastPathNameComponent(path);
        if (!IsDirectoryCreated(parent) && !CreateDirectoryRecursive(parent))
        {
            error = Format("the folder %s cannot be made", parent.c_str());
            return false;
        }
        if (!WriteBytesToFile(bytes.data(), bytes.size(), path))
        {
            error = Format("%s cannot be written", path.c_str());
            return false;
        }
        m_Written.push_back(file.name);
    }
    return true;
}
