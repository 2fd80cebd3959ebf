#include "services/base/bounded_json.h"

#include <QHashFunctions>

#include <algorithm>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace lumaret {

namespace {

using BoundedJson = nlohmann::ordered_json;
using JsonMembers = BoundedJson::object_t;

// The members of one open object, found by name. The object keeps its members in a vector in the
// order they came (and finds a name by walking them), so a text with many members per object would
// cost time in the square of their number: past a few members, names are looked up in an open
// addressing table of positions instead, hashed with the process's random seed so that no text can
// choose names that collide.
class MemberIndex final {
public:
    // The value of the member `name`, added at the end as null when the object has none yet; a
    // name given twice keeps its first place and takes the later value, as the library's own
    // reader does. Null when the object cannot take another member.
    BoundedJson *member(JsonMembers &members, std::string &name)
    {
        if (_slots.empty() && members.size() < kWalkedMembers) {
            for (auto &[existing, value] : members) {
                if (existing == name)
                    return &value;
            }
            return append(members, name);
        }
        if (members.size() >= kMaxMembers)
            return nullptr;
        if ((members.size() + 1) * 2 > _slots.size())
            rehash(members);
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t at = hashOf(name) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = _slots[at];
            if (slot == 0) {
                _slots[at] = std::uint32_t(members.size() + 1);
                return append(members, name);
            }
            auto &[existing, value] = members.begin()[slot - 1];
            if (existing == name)
                return &value;
        }
    }

private:
    static constexpr std::size_t kWalkedMembers = 16;
    // Slots hold a position plus one; no text under many gigabytes comes near this.
    static constexpr std::size_t kMaxMembers = std::numeric_limits<std::uint32_t>::max() / 4;

    static std::size_t hashOf(std::string_view name)
    {
        return qHash(QByteArrayView(name.data(), qsizetype(name.size())), qGlobalQHashSeed());
    }

    static BoundedJson *append(JsonMembers &members, std::string &name)
    {
        // The vector's own emplace_back: the object's emplace would search the names again.
        auto &list = static_cast<JsonMembers::Container &>(members);
        list.emplace_back(std::move(name), nullptr);
        return &list.back().second;
    }

    // Grows the table to four times the members and places every member again: amortised, each
    // member is placed a constant number of times.
    void rehash(const JsonMembers &members)
    {
        std::size_t size = 64;
        while (size < (members.size() + 1) * 4)
            size *= 2;
        _slots.assign(size, 0);
        const std::size_t mask = size - 1;
        for (std::size_t i = 0; i < members.size(); ++i) {
            std::size_t at = hashOf(members.begin()[i].first) & mask;
            while (_slots[at] != 0)
                at = (at + 1) & mask;
            _slots[at] = std::uint32_t(i + 1);
        }
    }

    std::vector<std::uint32_t> _slots;
};

// Builds the value as the library's own reader does, in time linear in the text whatever its
// shape, keeping what `keep` asks for. Ends the parse as soon as a container opens deeper than
// the limit, or a value beyond the bound would be built: a hostile text costs nothing beyond
// them.
class BoundedBuilder final {
public:
    using number_integer_t = BoundedJson::number_integer_t;
    using number_unsigned_t = BoundedJson::number_unsigned_t;
    using number_float_t = BoundedJson::number_float_t;
    using string_t = BoundedJson::string_t;
    using binary_t = BoundedJson::binary_t;

    BoundedBuilder(BoundedJson &result, int maxDepth, const JsonKeep &keep)
        : _root(result), _maxDepth(maxDepth), _keep(keep)
    {
    }

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(number_integer_t value) { return place(value); }
    bool number_unsigned(number_unsigned_t value) { return place(value); }
    bool number_float(number_float_t value, const string_t &) { return place(value); }
    // The reader clears its token before the next one, so the text can be taken rather than
    // copied.
    bool string(string_t &value) { return place(std::move(value)); }
    bool binary(binary_t &value) { return place(std::move(value)); }

    bool key(string_t &name)
    {
        if (_skipping)
            return true;
        if (_open.size() == 1 && !_keep.members.empty() && !kept(name)) {
            _skipping = true;  // the member's value is read, never built
            return true;
        }
        Open &object = _open.back();
        _member = object.index.member(object.value->get_ref<JsonMembers &>(), name);
        return _member != nullptr;
    }

    bool start_object(std::size_t) { return open(BoundedJson::value_t::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(BoundedJson::value_t::array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        return false;
    }

    JsonFault fault() const
    {
        return _tooDeep ? JsonFault::TooDeep : _tooLarge ? JsonFault::TooLarge : JsonFault::NotJson;
    }

private:
    struct Open {
        BoundedJson *value;
        MemberIndex index;
    };

    bool kept(const std::string &name) const
    {
        return std::find(_keep.members.begin(), _keep.members.end(), name) != _keep.members.end();
    }

    // Counts a value about to be built; false past the bound.
    bool count()
    {
        _tooLarge = ++_values > _keep.maxValues;
        return !_tooLarge;
    }

    // Where the next value goes: the root, the end of the open array, or the member whose name
    // came last. A container's address stays valid while it is open, since only the innermost
    // open container grows.
    template <typename Value>
    BoundedJson *put(Value &&value)
    {
        if (_open.empty()) {
            _root = BoundedJson(std::forward<Value>(value));
            return &_root;
        }
        BoundedJson &container = *_open.back().value;
        if (container.is_array()) {
            auto &elements = container.get_ref<BoundedJson::array_t &>();
            elements.emplace_back(std::forward<Value>(value));
            return &elements.back();
        }
        *_member = BoundedJson(std::forward<Value>(value));
        return _member;
    }

    template <typename Value>
    bool place(Value &&value)
    {
        if (_skipping) {
            _skipping = _skippedOpen > 0;
            return true;
        }
        if (!count())
            return false;
        put(std::forward<Value>(value));
        return true;
    }

    bool open(BoundedJson::value_t type)
    {
        _tooDeep = ++_depth > _maxDepth;
        if (_tooDeep)
            return false;
        if (_skipping) {
            ++_skippedOpen;
            return true;
        }
        if (!count())
            return false;
        BoundedJson *container = put(type);
        _open.push_back({container, {}});
        return true;
    }

    bool close()
    {
        --_depth;
        if (_skipping) {
            _skipping = --_skippedOpen > 0;
            return true;
        }
        _open.pop_back();
        return true;
    }

    BoundedJson &_root;
    int _maxDepth;
    const JsonKeep &_keep;
    std::vector<Open> _open;
    BoundedJson *_member = nullptr;
    int _depth = 0;
    // A member's value that is not kept: skipped until it ends, its containers counted.
    bool _skipping = false;
    int _skippedOpen = 0;
    std::size_t _values = 0;
    bool _tooDeep = false;
    bool _tooLarge = false;
};

bool isNumberCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether a run of number characters outside the strings of the text is longer than
// kMaxJsonNumberLength. Valid JSON has such runs only inside its numbers (the one "e" of "true"
// or "false" is a run of one), so this finds a long number however it is written, before the
// reader gathers it whole. One pass that stops at the first; strings are skipped a span at a
// time.
bool holdsOverlongNumber(QByteArrayView text)
{
    const char *at = text.data();
    const char *const end = at + text.size();
    qsizetype run = 0;
    while (at < end) {
        const char c = *at++;
        if (isNumberCharacter(c)) {
            if (++run > kMaxJsonNumberLength)
                return true;
            continue;
        }
        run = 0;
        if (c != '"')
            continue;
        // To the closing quote; an escape's next character is never one.
        while (at < end) {
            const char s = *at++;
            if (s == '"')
                break;
            if (s == '\\' && at < end)
                ++at;
        }
    }
    return false;
}

}  // namespace

nlohmann::ordered_json parseBoundedJson(QByteArrayView text, JsonFault *fault, int maxDepth,
                                        const JsonKeep &keep)
{
    if (holdsOverlongNumber(text)) {
        if (fault)
            *fault = JsonFault::NumberTooLong;
        return BoundedJson(BoundedJson::value_t::discarded);
    }
    BoundedJson result;
    BoundedBuilder builder(result, maxDepth, keep);
    const bool parsed = BoundedJson::sax_parse(text.begin(), text.end(), &builder);
    if (fault)
        *fault = parsed ? JsonFault::None : builder.fault();
    if (!parsed)
        return BoundedJson(BoundedJson::value_t::discarded);
    return result;
}

}  // namespace lumaret
