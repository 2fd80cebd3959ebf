#include "services/base/bounded_json.h"

namespace lumaret {

namespace {

using BoundedJson = nlohmann::ordered_json;

// Builds the value as the library's own reader does, but ends the parse as soon as a container
// opens deeper than the limit: a hostile text costs nothing beyond the limit's depth.
class DepthBoundedBuilder final {
public:
    using number_integer_t = BoundedJson::number_integer_t;
    using number_unsigned_t = BoundedJson::number_unsigned_t;
    using number_float_t = BoundedJson::number_float_t;
    using string_t = BoundedJson::string_t;
    using binary_t = BoundedJson::binary_t;

    DepthBoundedBuilder(BoundedJson &result, int maxDepth) : _dom(result, false), _maxDepth(maxDepth) {}

    bool null() { return _dom.null(); }
    bool boolean(bool value) { return _dom.boolean(value); }
    bool number_integer(number_integer_t value) { return _dom.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return _dom.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t &text) { return _dom.number_float(value, text); }
    bool string(string_t &value) { return _dom.string(value); }
    bool binary(binary_t &value) { return _dom.binary(value); }
    bool key(string_t &value) { return _dom.key(value); }
    bool start_object(std::size_t size) { return enter() && _dom.start_object(size); }
    bool end_object() { return leave() && _dom.end_object(); }
    bool start_array(std::size_t size) { return enter() && _dom.start_array(size); }
    bool end_array() { return leave() && _dom.end_array(); }
    bool tooDeep() const { return _tooDeep; }

    bool parse_error(std::size_t position, const std::string &token,
                     const nlohmann::detail::exception &error)
    {
        return _dom.parse_error(position, token, error);
    }

private:
    bool enter()
    {
        _tooDeep = ++_depth > _maxDepth;
        return !_tooDeep;
    }
    bool leave()
    {
        --_depth;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<BoundedJson> _dom;
    int _maxDepth;
    int _depth = 0;
    bool _tooDeep = false;
};

}  // namespace

nlohmann::ordered_json parseBoundedJson(QByteArrayView text, JsonFault *fault, int maxDepth)
{
    BoundedJson result;
    DepthBoundedBuilder builder(result, maxDepth);
    const bool parsed = BoundedJson::sax_parse(text.begin(), text.end(), &builder);
    if (fault)
        *fault = parsed ? JsonFault::None : builder.tooDeep() ? JsonFault::TooDeep : JsonFault::NotJson;
    if (!parsed)
        return BoundedJson(BoundedJson::value_t::discarded);
    return result;
}

}  // namespace lumaret
