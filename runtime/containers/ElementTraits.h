#pragma once
// What the engine's containers may assume about their element types.
//
// Relocation: a container that moves its block (reallocation, inserting, erasing) may
// move an element by copying its bytes only when that is exactly equivalent to
// move-constructing it at the new address and destroying the old one. That holds by rule
// for types with a trivial move constructor and a trivial destructor; a type that keeps
// no pointer into itself may declare it by specialising core::is_trivially_relocatable
// next to its definition. Every other type is move-constructed and destroyed one element
// at a time. Never declare it for a type that points into itself: the standard library's
// string keeps its short text in place and points at it, an intrusive list root points at
// itself.
//
// Labels: a container that creates an element itself (default construction, copying a
// value in) hands its own memory label to element types that declare
// core::takes_container_label. Such a type provides T(MemLabelId) and
// T(const T&, MemLabelId).

#include <type_traits>
#include <utility>

namespace core
{
template <typename T>
struct is_trivially_relocatable
    : std::bool_constant<std::is_trivially_move_constructible_v<T> && std::is_trivially_destructible_v<T>>
{
};

template <typename A, typename B>
struct is_trivially_relocatable<std::pair<A, B>>
    : std::bool_constant<is_trivially_relocatable<std::remove_cv_t<A>>::value &&
                         is_trivially_relocatable<std::remove_cv_t<B>>::value>
{
};

template <typename T>
inline constexpr bool is_trivially_relocatable_v = is_trivially_relocatable<std::remove_cv_t<T>>::value;

template <typename T>
struct takes_container_label : std::false_type
{
};

template <typename T>
inline constexpr bool takes_container_label_v = takes_container_label<std::remove_cv_t<T>>::value;
} // namespace core
