/*
 * Tests core::string's three storage kinds: inline up to 15 characters, an owned heap block, and
 * borrowed text that is never written. For each operation they check whether capacity grows
 * exactly or by doubling. They cover operations whose source lies inside the string itself and
 * copy-on-write of borrowed text. ReadOnlyTexts places the borrowed texts in a page the process
 * cannot write, so any write into them crashes instead of passing silently. Further tests cover
 * how memory labels pass through copy, move, swap and concatenation, along with byte-wise
 * comparison, ASCII-only case conversion and search. A long randomized run compares against
 * std::string, using a small model of the growth rules to predict the kind and capacity of every
 * slot.
 */
#include "runtime/containers/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
// The storage kind as the string reports it; Owned means neither inline nor borrowed.
enum class Kind
{
    Inline,
    Owned,
    Borrowed
};

Kind KindOf(const core::string& s)
{
    if (s.is_inline())
        return Kind::Inline;
    return s.is_borrowed() ? Kind::Borrowed : Kind::Owned;
}

// Copies exactly size() bytes, so embedded zero bytes, which the random texts contain, are
// compared too; c_str would stop at the first one.
std::string Std(const core::string& s)
{
    return std::string(s.data(), s.size());
}

// A page of texts that the process cannot write: any write into borrowed text crashes.
class ReadOnlyTexts
{
public:
    // Maps one anonymous writable page, copies the texts into it back to back, then removes write
    // access; all texts together, terminators included, must fit in one page.
    explicit ReadOnlyTexts(const std::vector<std::string>& texts)
    {
        m_size = static_cast<std::size_t>(getpagesize());
        m_page = static_cast<char*>(mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        char* p = m_page;
        for (const std::string& t : texts)
        {
            // Copying size() + 1 bytes includes the terminator, so each stored pointer is a
            // complete C string.
            std::memcpy(p, t.c_str(), t.size() + 1);
            m_texts.push_back(p);
            p += t.size() + 1;
        }
        // From here on, any write to these texts faults.
        mprotect(m_page, m_size, PROT_READ);
    }
    // Unmapping invalidates every pointer handed out, so strings borrowing them must be destroyed
    // first, which declaring them after this object ensures.
    ~ReadOnlyTexts() { munmap(m_page, m_size); }
    const char* operator[](std::size_t i) const { return m_texts[i]; }
    std::size_t count() const { return m_texts.size(); }

private:
    // Start of the mapping; m_size is the page size, and m_texts points into the page in input
    // order.
    char* m_page;
    std::size_t m_size;
    std::vector<const char*> m_texts;
};

// 15 characters is the inline capacity, so these two constants sit on either side of the move to
// the heap.
const char kSixteen[] = "0123456789abcdef";
const char kFifteen[] = "0123456789abcde";
}

TEST(CoreString, StorageKindAndCapacityFollowEachOperationsGrowthRule)
{
    // assign: exact; 15 characters stay inline, 16 get a block of capacity 16.
    core::string s;
    EXPECT_TRUE(s.is_inline());
    // A default-constructed string carries kMemString.
    EXPECT_EQ(s.get_memory_label(), kMemString);
    s.assign(kFifteen);
    EXPECT_TRUE(s.is_inline());
    EXPECT_EQ(s.capacity(), 15u);
    s.assign(kSixteen);
    EXPECT_TRUE(s.owns_data());
    EXPECT_EQ(s.capacity(), 16u);

    // push_back grows by exactly one, also out of the inline buffer.
    core::string p(kFifteen);
    p.push_back('x');
    // 15 → 16 → 17: each push_back past capacity adds exactly one, with no doubling.
    EXPECT_EQ(p.capacity(), 16u);
    p.push_back('y');
    EXPECT_EQ(p.capacity(), 17u);
    EXPECT_EQ(p, "0123456789abcdexy");

    // Appending several characters doubles; one character through append doubles too.
    struct AppendCase
    {
        std::size_t appended;
        std::size_t capacity;
    };
    // With capacity 20, appending 1 character needs 21, and doubling gives 2 × 20 = 40. Appending
    // 50 needs 70, which is more than 40, so the exact 70 wins.
    for (const AppendCase c : {AppendCase{1, 40}, AppendCase{50, 70}})
    {
        core::string a;
        a.assign(std::string(20, 'a').c_str());
        ASSERT_EQ(a.capacity(), 20u);
        a.append(std::string(c.appended, 'b').c_str());
        EXPECT_EQ(a.capacity(), c.capacity) << c.appended;
        EXPECT_EQ(Std(a), std::string(20, 'a') + std::string(c.appended, 'b'));
    }
    core::string viaPushBack(std::string(20, 'a').c_str());
    viaPushBack.push_back('b');
    // The same one-character growth through push_back is exact: 21, not 40.
    EXPECT_EQ(viaPushBack.capacity(), 21u);

    // Inline to heap through append: twice the inline capacity.
    core::string i("0123456789");
    i.append("0123456789");
    // 10 + 10 = 20 characters are needed; doubling the inline 15 gives 30, which is larger.
    EXPECT_EQ(i.capacity(), 30u);

    // resize and reserve are exact; resize never initialises what it adds.
    core::string r("abc");
    r.resize(40);
    EXPECT_EQ(r.capacity(), 40u);
    // Only the terminator at the new end is checked, because the added characters have no defined
    // value.
    EXPECT_EQ(r.c_str()[40], '\0');
    r.reserve(41);
    EXPECT_EQ(r.capacity(), 41u);
    // A reserve below the current capacity leaves it unchanged.
    r.reserve(10);
    EXPECT_EQ(r.capacity(), 41u);

    // reallocate below 16 moves an owned text inline and frees its block.
    core::string m(std::string(30, 'm').c_str());
    m.resize(10);
    // The text is 10 characters and the request is 12, both below 16, so the string returns to
    // inline storage.
    m.reallocate(12);
    EXPECT_TRUE(m.is_inline());
    EXPECT_EQ(m, "mmmmmmmmmm");

    // replace grows like append; clear releases the block.
    core::string q(std::string(20, 'q').c_str());
    q.replace(5, 1, "xyz");
    // 20 − 1 + 3 = 22 needed; doubling 20 gives 40, the larger value.
    EXPECT_EQ(q.capacity(), 40u);
    EXPECT_EQ(Std(q), std::string(5, 'q') + "xyz" + std::string(14, 'q'));
    q.clear();
    EXPECT_TRUE(q.is_inline());
    EXPECT_TRUE(q.empty());
}

TEST(CoreString, OperationsThatReadTheirOwnTextAreCorrect)
{
    // A suffix assigned to its own string moves to the front without allocating.
    core::string s(std::string(10, 'a').append(20, 'b').c_str());
    const char* block = s.data();
    // The source lies inside the string's own block. The block pointer and capacity 30 are checked
    // to be unchanged, so the 20 'b's must be moved in place.
    s.assign(s.data() + 10, 20);
    EXPECT_EQ(s.data(), block);
    EXPECT_EQ(s.capacity(), 30u);
    EXPECT_EQ(Std(s), std::string(20, 'b'));
    // A length running past the end keeps only what exists.
    s.assign(s.data() + 15, 100);
    EXPECT_EQ(s, "bbbbb");

    // Appending a string to itself, also when that moves it from inline to the heap.
    for (const char* text : {"abc", "0123456789", "0123456789abcdefghij"})
    {
        core::string d(text);
        d.append(d);
        EXPECT_EQ(Std(d), std::string(text) + text);
        // The source pointer is read after the previous append, which may already have moved the
        // text to a new block.
        d.append(d.data() + 1, 2);
        EXPECT_EQ(Std(d), std::string(text) + text + std::string(text).substr(1, 2));
    }

    // replace from its own characters, below and above the stack staging size.
    for (std::size_t length : {std::size_t(40), std::size_t(2000)})
    {
        std::string model;
        for (std::size_t k = 0; k < length; ++k)
            model.push_back(static_cast<char>('a' + k % 26));
        core::string t(model.c_str());
        // The whole text replaces 2 of its own characters, so the result has 2 × length − 2
        // characters. Every source byte must be read before it is overwritten or moved.
        t.replace(3, 2, t.data(), length);
        model.replace(3, 2, model.substr(0, length));
        EXPECT_EQ(Std(t), model);
    }

    // A count running past the end replaces up to the end; a null text only removes.
    core::string u("hello world");
    // Only 5 characters follow position 6, so "world" is replaced entirely.
    u.replace(6, 100, "there");
    EXPECT_EQ(u, "hello there");
    // Removes the 3 characters at 5 (" th") and inserts nothing, giving "helloere".
    u.replace(5, 3, nullptr, 0);
    EXPECT_EQ(u, "helloere");
    u.insert(0, u);
    EXPECT_EQ(u, "helloerehelloere");
    // With no count, erase removes everything from position 5 to the end.
    u.erase(5);
    EXPECT_EQ(u, "hello");
}

TEST(CoreString, BorrowedTextIsSharedAndNeverWritten)
{
    // A long text, a 5-character text that would fit inline, and an empty text.
    ReadOnlyTexts texts({"a borrowed text of some length", "short", ""});
    // Taken before any operation, so later checks can show the page was never modified.
    const std::string original = texts[0];

    // Borrowing stores the caller's pointer itself; capacity equals size because nothing may be
    // written past the text.
    core::string b(core::kStringBorrow, texts[0], kMemProfiler);
    EXPECT_TRUE(b.is_borrowed());
    EXPECT_EQ(b.c_str(), texts[0]);
    EXPECT_EQ(b.capacity(), b.size());
    EXPECT_EQ(b.get_memory_label(), kMemProfiler);

    // A copy of a borrowed string borrows the same pointer instead of allocating.
    core::string copy(b);
    EXPECT_EQ(copy.c_str(), texts[0]);
    core::string assigned;
    assigned = b;
    EXPECT_EQ(assigned.c_str(), texts[0]);
    // Copy assignment shares the pointer but keeps the target's own label, not kMemProfiler.
    EXPECT_EQ(assigned.get_memory_label(), kMemString);

    // Operations that change nothing must not write the terminator into the text;
    // operations that change it take a copy first.
    core::string same(b);
    same.append("");
    same.append(nullptr, 0);
    same += "";
    EXPECT_TRUE(same.is_borrowed());
    // Unlike the empty appends above, a same-size resize already produces an owned copy.
    same.resize(same.size());
    EXPECT_TRUE(same.owns_data());
    EXPECT_EQ(Std(same), original);

    core::string changed(b);
    // The copy taken here leaves the other borrowers (copy) and the page untouched.
    changed.push_back('!');
    EXPECT_EQ(Std(changed), original + "!");
    EXPECT_EQ(Std(copy), original);
    EXPECT_EQ(std::string(texts[0]), original);

    // Each writer on its own copy; the text and the other borrowers stay unchanged.
    using Edit = void (*)(core::string&);
    const Edit edits[] = {
        [](core::string& s) { s.resize(3); },
        [](core::string& s) { s.resize(40); },
        [](core::string& s) { s.replace(0, 1, "A"); },
        [](core::string& s) { s.insert(2, "--"); },
        [](core::string& s) { s.insert(2, 3, '-'); },
        [](core::string& s) { s.append(2, '-'); },
        [](core::string& s) { s.erase(1, 2); },
        [](core::string& s) { s.pop_back(); },
        [](core::string& s) { s[0] = 'X'; },
        [](core::string& s) { *s.begin() = 'Y'; },
        [](core::string& s) { s.data()[1] = 'Z'; },
        [](core::string& s) { s.assign(s.c_str() + 2); },
        [](core::string& s) { s = ToUpper(s); },
        [](core::string& s) { s.clear(); },
    };
    for (Edit edit : edits)
    {
        // Each edit runs on the long text and on the short one, so copies both to the heap and to
        // inline storage are covered.
        for (std::size_t i = 0; i < 2; ++i)
        {
            core::string e(core::kStringBorrow, texts[i], kMemString);
            edit(e);
            // Had the edit written into the page, the process would have faulted before reaching
            // this check.
            EXPECT_FALSE(e.is_borrowed());
        }
    }
    // Iterators taken before the copy still address the right characters.
    core::string iterated(core::kStringBorrow, texts[1], kMemString);
    // The iterator points into the borrowed text; erasing 'h' from "short" must act on the new
    // copy and give "sort".
    iterated.erase(iterated.cbegin() + 1);
    EXPECT_EQ(iterated, "sort");
    core::string inserted(core::kStringBorrow, texts[1], kMemString);
    // cbegin() + 5 is the end of "short", so this appends through an iterator-based insert.
    inserted.insert(inserted.cbegin() + 5, '!');
    EXPECT_EQ(inserted, "short!");

    core::string empty(core::kStringBorrow, texts[2], kMemString);
    // Appending nothing to an empty borrowed text keeps it borrowed and writes no terminator.
    empty.append("");
    EXPECT_TRUE(empty.is_borrowed());
    empty.resize(0);
    empty.push_back('x');
    EXPECT_EQ(empty, "x");
    EXPECT_EQ(std::string(texts[0]), original);
    EXPECT_EQ(std::string(texts[1]), "short");
    // After every edit above, copy still points at the original page text.
    EXPECT_EQ(copy.c_str(), texts[0]);

    // A string literal lives in read-only memory too.
    core::string literal(core::kStringBorrow, "literal text", kMemString);
    literal.append("");
    literal.resize(literal.size());
    // These three calls must leave the literal's memory alone; only the content is checked
    // afterwards.
    literal.shrink_to_fit();
    EXPECT_EQ(literal, "literal text");

    // ToLower of a text without capitals keeps borrowing.
    core::string lower = ToLower(core::string(core::kStringBorrow, texts[0], kMemString));
    EXPECT_TRUE(lower.is_borrowed());
}

TEST(CoreString, SwapExchangesBlocksOnlyUnderOneLabel)
{
    core::string a(std::string(20, 'a').c_str());
    core::string b(std::string(30, 'b').c_str());
    const char* aBlock = a.data();
    const char* bBlock = b.data();
    // Same label and both on the heap: the blocks themselves are exchanged, which the swapped data
    // pointers show.
    a.swap(b);
    EXPECT_EQ(a.data(), bBlock);
    EXPECT_EQ(b.data(), aBlock);
    EXPECT_EQ(Std(a), std::string(30, 'b'));

    core::string c(std::string(20, 'c').c_str(), kMemFont);
    // Different labels: each string keeps its label, and the text is copied into a block of c's
    // label, so c does not end up with b's old block.
    c.swap(a);
    EXPECT_EQ(c.get_memory_label(), kMemFont);
    EXPECT_EQ(a.get_memory_label(), kMemString);
    EXPECT_NE(c.data(), bBlock);
    EXPECT_EQ(Std(c), std::string(30, 'b'));
    EXPECT_EQ(Std(a), std::string(20, 'c'));

    // Inline and borrowed texts survive the copying path.
    core::string borrowed(core::kStringBorrow, "a long borrowed name", kMemFont);
    core::string small("tiny");
    // Inline and borrowed texts go through the copying path: small ends up borrowing, and borrowed
    // gets "tiny" under its own kMemFont.
    small.swap(borrowed);
    EXPECT_TRUE(small.is_borrowed());
    EXPECT_EQ(small, "a long borrowed name");
    EXPECT_EQ(borrowed, "tiny");
    EXPECT_EQ(borrowed.get_memory_label(), kMemFont);
    // Swapping with itself leaves the text intact.
    small.swap(small);
    EXPECT_EQ(small, "a long borrowed name");
}

TEST(CoreString, LabelsFollowTheirRules)
{
    core::string font(std::string(20, 'f').c_str(), kMemFont);
    core::string copy(font);
    EXPECT_EQ(copy.get_memory_label(), kMemFont);
    core::string target;
    target = font;
    EXPECT_EQ(target.get_memory_label(), kMemString);
    core::string moved(std::move(copy));
    EXPECT_EQ(moved.get_memory_label(), kMemFont);
    EXPECT_EQ(Std(moved), std::string(20, 'f'));
    target = std::move(moved);
    EXPECT_EQ(target.get_memory_label(), kMemString);
    EXPECT_EQ(Std(target), std::string(20, 'f'));

    core::string plain("x");
    // A concatenation takes the label of its left string, or of its only string operand as in "y"
    // + font, so plain + font yields kMemString.
    EXPECT_EQ((font + "y").get_memory_label(), kMemFont);
    EXPECT_EQ(("y" + font).get_memory_label(), kMemFont);
    EXPECT_EQ((font + plain).get_memory_label(), kMemFont);
    EXPECT_EQ((plain + font).get_memory_label(), kMemString);
    EXPECT_EQ((font + 'c').get_memory_label(), kMemFont);
    EXPECT_EQ(Std(plain + font + 'c'), "x" + std::string(20, 'f') + "c");
    EXPECT_EQ(ToLower(font).get_memory_label(), kMemFont);
    // ToLower and substr keep the label of the string they start from.
    EXPECT_EQ(font.substr(2, 3).get_memory_label(), kMemFont);

    core::string_with_label<kMemTempAllocId> temp;
    EXPECT_EQ(temp.get_memory_label(), kMemTempAlloc);
    core::string_with_label<kMemTempAllocId> tempCopy(font);
    // A string_with_label always has its template's label, even when copied from a kMemFont
    // string.
    EXPECT_EQ(tempCopy.get_memory_label(), kMemTempAlloc);
    core::string_with_label<kMemFontId> fontText("abc");
    EXPECT_EQ(fontText.get_memory_label(), kMemFont);
    core::string_with_label<kMemFontId> fontCopy(fontText);
    EXPECT_EQ(fontCopy.get_memory_label(), kMemFont);
}

TEST(CoreString, ComparesAsUnsignedBytesShorterFirst)
{
    EXPECT_LT(core::string("abc"), core::string("abd"));
    EXPECT_LT(core::string("ab"), core::string("abc"));
    // Bytes with the high bit set sort after 'z' only under an unsigned comparison.
    EXPECT_LT(core::string("z"), core::string("\xC3\xA9"));
    EXPECT_EQ(core::string("abc"), "abc");
    // Equal prefixes but different lengths compare unequal.
    EXPECT_NE(core::string("abc"), core::string("abc", 2));
    // The embedded zero is compared as a byte, so the comparison reaches the third character.
    EXPECT_EQ(core::string("a\0b", 3).compare(core::string("a\0c", 3)) < 0, true);
    // The first byte decides before length does: 'b' > 'a'.
    EXPECT_GT(core::string("b"), "abc");
}

TEST(CoreString, CaseConversionTouchesOnlyAsciiLetters)
{
    // '@', '[' and '`' sit directly beside the ASCII letter ranges, so they check the range
    // bounds; the bytes with the high bit set must stay unchanged.
    const core::string mixed("Hello \xC3\x89t\xC3\xA9 [Z]@` 9");
    EXPECT_EQ(ToLower(mixed), "hello \xC3\x89t\xC3\xA9 [z]@` 9");
    EXPECT_EQ(ToUpper(mixed), "HELLO \xC3\x89T\xC3\xA9 [Z]@` 9");
}

TEST(CoreString, SearchAndSubstrings)
{
    const core::string s("path/to/file.ext");
    EXPECT_EQ(s.find('/'), 4u);
    EXPECT_EQ(s.rfind('/'), 7u);
    EXPECT_EQ(s.find("file"), 8u);
    EXPECT_EQ(s.find("none"), core::string::npos);
    // The last '.' or '/' is the '.' at index 12.
    EXPECT_EQ(s.find_last_of("./"), 12u);
    EXPECT_EQ(s.substr(s.rfind('.') + 1), "ext");
    EXPECT_EQ(s.substr(5, 100), "to/file.ext");
}

// core::string against std::string over many random operations, with the expected
// storage kind and capacity of every string tracked by its own model of the rules.
TEST(CoreString, RandomOperationsMatchStdStringAndGrowthRules)
{
    // Lengths 0, 1, 8, 15, 16 and one much longer text straddle the inline boundary.
    std::vector<std::string> borrowedTexts = {"", "b", "borrowed", "fifteen chars!!", "sixteen chars!!!",
                                              "a considerably longer borrowed text of fifty chars"};
    ReadOnlyTexts texts(borrowedTexts);

    // The expected state of one slot. capacity matters only for Owned, and borrowed holds the page
    // pointer while kind is Borrowed.
    struct Model
    {
        std::string text;
        Kind kind = Kind::Inline;
        std::size_t capacity = 15;
        const char* borrowed = nullptr;

        std::size_t Capacity() const
        {
            // Inline is always 15, and borrowed text has no room past its size.
            return kind == Kind::Inline ? 15 : kind == Kind::Owned ? capacity : text.size();
        }
        // Exact reallocation. An inline text asked for under 16 stays as it is; otherwise 16 or
        // more gives an owned block of exactly n, and anything smaller goes inline. Either way
        // borrowing ends.
        void Reallocate(std::size_t n)
        {
            if (kind == Kind::Inline && n < 16)
                return;
            if (n >= 16)
            {
                kind = Kind::Owned;
                capacity = n;
            }
            else
            {
                kind = Kind::Inline;
            }
            borrowed = nullptr;
        }
        // Storage is kept when the source is the string's own non-borrowed text (moved in place,
        // as earlier) or when it fits. Otherwise storage is sized exactly to the value, and
        // borrowed text always gets new storage. Example: owned with capacity 30, assigning 40
        // gives capacity 40, while assigning 10 keeps 30.
        void Assign(const std::string& value, bool fromOwnText)
        {
            if (!(fromOwnText && kind != Kind::Borrowed) && (kind == Kind::Borrowed || Capacity() < value.size()))
            {
                kind = value.size() >= 16 ? Kind::Owned : Kind::Inline;
                capacity = value.size();
                borrowed = nullptr;
            }
            text = value;
        }
        // A borrowed source is shared by pointer, any other source is copied like an assign from
        // outside, and self-assignment changes nothing.
        void CopyAssign(const Model& other)
        {
            if (&other == this)
                return;
            if (other.kind == Kind::Borrowed)
            {
                text = other.text;
                kind = Kind::Borrowed;
                borrowed = other.borrowed;
            }
            else
            {
                Assign(other.text, false);
            }
        }
        // Doubling growth: a capacity of 20 needing 21 becomes 40, needing 70 becomes 70; inline
        // needing 20 becomes 30.
        void Grow(std::size_t needed)
        {
            if (Capacity() < needed)
                Reallocate(std::max(2 * Capacity(), needed));
        }
    };

    // Slot 2 alone uses kMemFont, so swaps and assignments happen both within one label and across
    // labels.
    const MemLabelId labels[] = {kMemString, kMemString, kMemFont, kMemString};
    constexpr int kSlots = 4;
    std::vector<core::string> strings;
    strings.reserve(kSlots);
    std::vector<Model> models(kSlots);
    // Each slot's expected label; the check after every step holds it fixed whatever operation
    // ran.
    std::vector<MemLabelId> modelLabels;
    for (int i = 0; i < kSlots; ++i)
    {
        strings.emplace_back(labels[i]);
        modelLabels.push_back(labels[i]);
    }

    // A fixed seed makes failures repeatable; each failure message reports step, op and slot.
    std::mt19937 random(12345);
    auto uniform = [&](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(random);
    };
    auto randomText = [&]() {
        const std::size_t r = uniform(0, 9);
        // Half the texts are 0–17 bytes, around the inline boundary, four in ten are up to 60, and
        // one in ten is 60–300. The bytes span 0–255, so the pointer-and-length overloads are
        // used.
        const std::size_t length = r < 5 ? uniform(0, 17) : r < 9 ? uniform(0, 60) : uniform(60, 300);
        std::string t;
        for (std::size_t k = 0; k < length; ++k)
            t.push_back(static_cast<char>(uniform(0, 255)));
        return t;
    };

    for (int step = 0; step < 30000; ++step)
    {
        const int slot = static_cast<int>(uniform(0, kSlots - 1));
        core::string& s = strings[slot];
        Model& m = models[slot];
        // The size before the operation, from which each growth rule is computed.
        const std::size_t size = m.text.size();
        const int op = static_cast<int>(uniform(0, 17));
        switch (op)
        {
            case 0:
            {
                const std::string t = randomText();
                s.assign(t.data(), t.size());
                m.Assign(t, false);
                break;
            }
            case 1:
            {
                // A part of the own text.
                if (size == 0)
                    break;
                const std::size_t offset = uniform(0, size - 1);
                const std::size_t length = uniform(0, size - offset);
                const std::string part = m.text.substr(offset, length);
                // The source lies inside the string's own text, which Assign models with
                // fromOwnText.
                s.assign(s.c_str() + offset, length);
                m.Assign(part, true);
                break;
            }
            case 2:
            {
                const std::string t = randomText();
                s.append(t.data(), t.size());
                // An empty append changes nothing, so a borrowed text stays borrowed. Example: a
                // borrowed 8-byte text appended with 3 bytes becomes owned with capacity max(16,
                // 11) = 16.
                if (!t.empty())
                    m.Grow(size + t.size());
                m.text += t;
                break;
            }
            case 3:
            {
                if (size == 0)
                    break;
                const std::size_t offset = uniform(0, size - 1);
                const std::size_t length = uniform(0, size - offset);
                const std::string part = m.text.substr(offset, length);
                s.append(s.c_str() + offset, length);
                if (length != 0)
                    m.Grow(size + length);
                m.text += part;
                break;
            }
            case 4:
            {
                const char c = static_cast<char>(uniform(0, 255));
                s.push_back(c);
                // Exact growth. Borrowed text is always full, so a 1-byte borrowed text grows to 2
                // and becomes inline.
                if (m.Capacity() < size + 1)
                    m.Reallocate(size + 1);
                m.text.push_back(c);
                break;
            }
            case 5:
            {
                const std::size_t n = uniform(0, size + 40);
                s.resize(n, 'r');
                // Borrowed text is copied even when its size stays the same, and at no less than
                // its old size. A borrowed 50-byte text resized to 10 becomes owned with capacity
                // 50.
                if (m.kind == Kind::Borrowed)
                    m.Reallocate(std::max(n, size));
                else if (m.Capacity() < n)
                    m.Reallocate(n);
                m.text.resize(n, 'r');
                break;
            }
            case 6:
            case 7:
            {
                const std::size_t position = uniform(0, size);
                const std::size_t count = uniform(0, size - position + 5);
                std::string t;
                const bool own = op == 7 && size != 0;
                std::size_t offset = 0;
                if (own)
                {
                    // offset may equal size, which gives an empty source part.
                    offset = uniform(0, size);
                    t = m.text.substr(offset, uniform(0, size - offset));
                    s.replace(position, count, s.c_str() + offset, t.size());
                }
                else
                {
                    t = randomText();
                    s.replace(position, count, t.data(), t.size());
                }
                // Borrowed text is first copied at its own size; after that the doubling rule
                // applies to the net size. Example: 20 bytes, count 1, 3 inserted needs 22, giving
                // 40.
                if (m.kind == Kind::Borrowed)
                    m.Reallocate(size);
                const std::size_t clamped = std::min(count, size - position);
                m.Grow(size + t.size() - clamped);
                m.text.replace(position, count, t);
                break;
            }
            case 8:
            {
                const int other = static_cast<int>(uniform(0, kSlots - 1));
                s.swap(strings[other]);
                Model& o = models[other];
                // s.swap has already run, so a self-swap only needs the model left as it is.
                if (other == slot)
                    break;
                if (modelLabels[slot] == modelLabels[other] && m.kind != Kind::Inline && o.kind != Kind::Inline)
                {
                    std::swap(m, o);
                }
                else
                {
                    Model temp;
                    temp.CopyAssign(m);
                    m.CopyAssign(o);
                    o.CopyAssign(temp);
                }
                break;
            }
            case 9:
            {
                const int other = static_cast<int>(uniform(0, kSlots - 1));
                s = strings[other];
                // other may equal slot, which CopyAssign treats as no change.
                m.CopyAssign(models[other]);
                break;
            }
            case 10:
            {
                const std::size_t which = uniform(0, texts.count() - 1);
                s = core::string(core::kStringBorrow, texts[which], labels[slot]);
                m.text = borrowedTexts[which];
                m.kind = Kind::Borrowed;
                m.borrowed = texts[which];
                break;
            }
            case 11:
                s.clear();
                m.text.clear();
                m.kind = Kind::Inline;
                break;
            case 12:
            {
                const std::size_t n = uniform(0, size + 50);
                s.reserve(n);
                // reserve only grows; for borrowed text any n above its size forces a copy.
                if (n > m.Capacity())
                    m.Reallocate(n);
                break;
            }
            case 13:
            {
                // n is never below the current size, so the text always fits the new storage.
                const std::size_t n = uniform(size, size + 40);
                s.reallocate(n);
                m.Reallocate(n);
                break;
            }
            case 14:
            {
                // Copy construction, then the copy replaces the slot by move.
                core::string copy(s);
                EXPECT_EQ(copy.get_memory_label(), s.get_memory_label());
                EXPECT_EQ(copy.is_borrowed(), s.is_borrowed());
                s = std::move(copy);
                // The copy has exact-size storage and its storage moves in. Example: owned with
                // capacity 40 holding 20 bytes ends with capacity 20, holding 10 ends inline;
                // inline and borrowed kinds are unchanged.
                if (m.kind == Kind::Owned)
                    m.capacity = size;
                if (m.kind == Kind::Owned && size < 16)
                    m.kind = Kind::Inline;
                break;
            }
            case 15:
            {
                if (size == 0)
                    break;
                const std::size_t position = uniform(0, size - 1);
                const std::size_t count = uniform(0, size - position);
                s.erase(position, count);
                // Borrowed text is copied at its full size before erasing; owned capacity is
                // unchanged.
                if (m.kind == Kind::Borrowed)
                    m.Reallocate(size);
                m.text.erase(position, count);
                break;
            }
            case 16:
            {
                const std::size_t position = uniform(0, size);
                const std::size_t count = uniform(0, 20);
                s.insert(position, count, 'i');
                // Even inserting zero characters copies a borrowed text; growth happens only when
                // something is added.
                if (m.kind == Kind::Borrowed)
                    m.Reallocate(size);
                if (count != 0)
                    m.Grow(size + count);
                m.text.insert(position, count, 'i');
                break;
            }
            case 17:
            {
                const std::string t = randomText();
                // c_str() cuts the random text at its first zero byte; the model appends the same
                // prefix.
                s = s + t.c_str();
                // operator+ reserves the exact total; the result's storage moves in.
                m.text += t.c_str();
                m.kind = m.text.size() >= 16 ? Kind::Owned : Kind::Inline;
                m.capacity = m.text.size();
                m.borrowed = nullptr;
                break;
            }
        }

        // All slots are checked, not just the touched one, because swap and assignment change two.
        for (int i = 0; i < kSlots; ++i)
        {
            const core::string& check = strings[i];
            const Model& model = models[i];
            ASSERT_EQ(Std(check), model.text) << "step " << step << " op " << op << " slot " << i;
            // Every string must stay zero-terminated right after its last character.
            ASSERT_EQ(check.c_str()[check.size()], '\0') << "step " << step;
            ASSERT_EQ(KindOf(check), model.kind) << "step " << step << " op " << op << " slot " << i;
            ASSERT_EQ(check.capacity(), model.Capacity()) << "step " << step << " op " << op << " slot " << i;
            ASSERT_EQ(check.get_memory_label(), modelLabels[i]);
            if (model.kind == Kind::Borrowed)
            {
                ASSERT_EQ(check.c_str(), model.borrowed);
            }
        }
    }
    // The page's texts are unchanged after all steps.
    for (std::size_t i = 0; i < texts.count(); ++i)
        EXPECT_EQ(std::string(texts[i]), borrowedTexts[i]);
}
