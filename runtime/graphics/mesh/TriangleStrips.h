#pragma once
// Triangle strips: counting their triangles, expanding them into triangle lists and
// building one strip from a list. In a strip s, triangle k is (s[k], s[k+1], s[k+2]) for
// even k and (s[k+1], s[k], s[k+2]) for odd k, which keeps one winding; a triangle with two
// equal indices is degenerate (that is how strips are joined) and stands for nothing.
// Every function works on its arguments only, on the calling thread.

#include <cstddef>
#include <cstdint>
#include <vector>

// Non-degenerate triangles of the strip; 0 below three indices.
template <class T>
std::uint32_t CountTrianglesInStrip(const T* strip, std::uint32_t indexCount);

// Writes the strip's triangles into out, which has room for 3 x CountTrianglesInStrip
// indices; returns the number of indices written. For 32 to 32, 16 to 32 and 16 to 16 bits.
template <class TIn, class TOut>
std::uint32_t Destripify(const TIn* strip, std::uint32_t indexCount, TOut* out);

// Appends the strip's triangles to the vector (grown once, by three indices a triangle).
void Destripify(const std::uint16_t* strip, std::uint32_t indexCount, std::vector<std::uint16_t>& out);
void Destripify(const std::uint16_t* strip, std::uint32_t indexCount, std::vector<std::uint32_t>& out);
void Destripify(const std::uint32_t* strip, std::uint32_t indexCount, std::vector<std::uint32_t>& out);

// One strip for the whole triangle list (indexCount / 3 triangles). False, with the vector
// empty, for no indices or a list the builder cannot make into exactly one strip; true with
// the strip in a vector of exactly its length.
[[nodiscard]] bool Stripify(const std::uint32_t* indices, std::uint32_t indexCount, std::vector<std::uint32_t>& strip);

// Sets the capacity to exactly max(n, size), keeping the elements; n of 2^31 or more throws
// std::length_error("vector::reserve").
template <class T>
void reserve_trimmed(std::vector<T>& vector, std::size_t n);

extern template std::uint32_t CountTrianglesInStrip<std::uint16_t>(const std::uint16_t*, std::uint32_t);
extern template std::uint32_t CountTrianglesInStrip<std::uint32_t>(const std::uint32_t*, std::uint32_t);
extern template std::uint32_t Destripify<std::uint32_t, std::uint32_t>(const std::uint32_t*, std::uint32_t,
                                                                      std::uint32_t*);
extern template std::uint32_t Destripify<std::uint16_t, std::uint32_t>(const std::uint16_t*, std::uint32_t,
                                                                      std::uint32_t*);
extern template std::uint32_t Destripify<std::uint16_t, std::uint16_t>(const std::uint16_t*, std::uint32_t,
                                                                      std::uint16_t*);
extern template void reserve_trimmed<std::uint32_t>(std::vector<std::uint32_t>&, std::size_t);
