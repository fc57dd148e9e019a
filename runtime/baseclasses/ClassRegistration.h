#pragma once
// How a class becomes a registered engine class.
//
// In the class body, PLX_DECLARE_OBJECT(Class, Base) names the base (Super) and overrides
// the virtual type query; it leaves the class in a public section. Every class has a
// constructor taking (MemLabelId, ObjectCreationMode).
//
// In the class's source file, PLX_IMPLEMENT_CLASS(Class, persistentTypeID, flags) (or the
// _IN_NAMESPACE form) defines RegisterClass<Class>(), which the start-up list
// RegisterAllClasses calls: it stores the class's factory, its attributes and the static
// hooks InitializeClass, PostInitializeClass and CleanupClass that the class itself
// declares (hooks inherited from a base are not the class's own), and registers the
// record with the type registry. Attributes are declared before that with
// PLX_CLASS_ATTRIBUTES(Class, Attribute...); declaring them after the class is
// implemented does not compile.
//
// Registration is a table kept by hand, not static objects that register themselves: a
// static library would drop such objects at link time.

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/baseclasses/TypeManager.h"

#include <cstdint>
#include <new>

class Object;

enum ClassRegistrationFlags : unsigned
{
    kClassNoFlags = 0,
    // Objects of exactly this class are never produced (its factory returns null).
    kClassIsAbstract = 1,
    // No class derives from it.
    kClassIsSealed = 2,
};

// Registers class T; defined by PLX_IMPLEMENT_CLASS in T's source file.
template <typename T> void RegisterClass();

// The factory of a class: allocates the class's size with (at least) 16-byte alignment
// under the label and constructs the object with the label and the mode. The factory of
// an abstract class returns null.
template <typename T, bool kIsAbstract> struct ProduceHelper
{
    static Object* Produce(MemLabelId label, ObjectCreationMode mode)
    {
        if constexpr (kIsAbstract)
            return nullptr;
        else
        {
            constexpr std::size_t kAlign = alignof(T) > 16 ? alignof(T) : 16;
            void* block = malloc_internal(sizeof(T), kAlign, label, kAllocateOptionNone, __FILE__, __LINE__);
            if (block == nullptr)
                return nullptr;
            return new (block) T(label, mode);
        }
    }
};

// The attributes of a class; none unless PLX_CLASS_ATTRIBUTES says otherwise.
template <typename T> struct ClassAttributes
{
    static const ConstVariantRef* Get(std::uint64_t& count)
    {
        count = 0;
        return nullptr;
    }
};

namespace detail
{
template <typename A> struct AttributeValue
{
    static inline const A value{};
};

template <typename... A> struct AttributeList
{
    static inline const ConstVariantRef s_Refs[sizeof...(A)] = {{TypeOf<A>(), &AttributeValue<A>::value}...};

    static const ConstVariantRef* Get(std::uint64_t& count)
    {
        count = sizeof...(A);
        return s_Refs;
    }
};

// The class's own hook, or null when it has none or only inherits its base's.
#define PLX_DETAIL_OWN_HOOK(HOOK)                                                                                      \
    template <typename T> TypeCallback Own##HOOK()                                                                     \
    {                                                                                                                  \
        if constexpr (requires { &T::HOOK; })                                                                          \
        {                                                                                                              \
            const TypeCallback own = &T::HOOK;                                                                         \
            if constexpr (requires { &T::Super::HOOK; })                                                               \
            {                                                                                                          \
                if (own == static_cast<TypeCallback>(&T::Super::HOOK))                                                 \
                    return nullptr;                                                                                    \
            }                                                                                                          \
            return own;                                                                                                \
        }                                                                                                              \
        else                                                                                                           \
            return nullptr;                                                                                            \
    }
PLX_DETAIL_OWN_HOOK(InitializeClass)
PLX_DETAIL_OWN_HOOK(PostInitializeClass)
PLX_DETAIL_OWN_HOOK(CleanupClass)
#undef PLX_DETAIL_OWN_HOOK

template <typename T, unsigned kFlags>
void RegisterObjectClass(const char* name, const char* nameSpace, std::int32_t persistentTypeID)
{
    TypeRegistrationDesc desc;
    desc.init.base = TypeOf<typename T::Super>();
    desc.init.factory = &ProduceHelper<T, (kFlags & kClassIsAbstract) != 0>::Produce;
    desc.init.className = name;
    desc.init.classNamespace = nameSpace;
    desc.init.module = "Core";
    desc.init.persistentTypeID = persistentTypeID;
    desc.init.size = static_cast<std::int32_t>(sizeof(T));
    desc.init.isAbstract = (kFlags & kClassIsAbstract) != 0;
    desc.init.isSealed = (kFlags & kClassIsSealed) != 0;
    desc.init.attributes = ClassAttributes<T>::Get(desc.init.attributeCount);
    desc.type = &detail::TypeContainer<T>::rtti;
    desc.callbacks.initialize = OwnInitializeClass<T>();
    desc.callbacks.postInitialize = OwnPostInitializeClass<T>();
    desc.callbacks.cleanup = OwnCleanupClass<T>();
    GlobalRegisterType(desc);
}
} // namespace detail

// In the class body: the base class and the type query. Leaves a public section.
#define PLX_DECLARE_OBJECT(TYPE, BASE)                                                                                 \
public:                                                                                                                \
    typedef BASE Super;                                                                                                \
    const Plenx::Type* GetTypeVirtualInternal() const override                                                         \
    {                                                                                                                  \
        return TypeOf<TYPE>();                                                                                         \
    }

// At global scope in the class's source file.
#define PLX_CLASS_ATTRIBUTES(TYPE, ...)                                                                                \
    template <> struct ClassAttributes<TYPE> : ::detail::AttributeList<__VA_ARGS__>                                    \
    {                                                                                                                  \
    };

#define PLX_IMPLEMENT_CLASS(TYPE, PERSISTENT_TYPE_ID, FLAGS)                                                           \
    template <> void RegisterClass<TYPE>()                                                                             \
    {                                                                                                                  \
        ::detail::RegisterObjectClass<TYPE, (FLAGS)>(#TYPE, "", (PERSISTENT_TYPE_ID));                                 \
    }

#define PLX_IMPLEMENT_CLASS_IN_NAMESPACE(NAMESPACE, TYPE, PERSISTENT_TYPE_ID, FLAGS)                                   \
    template <> void RegisterClass<NAMESPACE::TYPE>()                                                                  \
    {                                                                                                                  \
        ::detail::RegisterObjectClass<NAMESPACE::TYPE, (FLAGS)>(#TYPE, #NAMESPACE, (PERSISTENT_TYPE_ID));              \
    }
