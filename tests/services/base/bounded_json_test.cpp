/*
 * Feeds texts to parseBoundedJson and checks both the value it returns and the JsonFault it writes
 * through the pointer. A refused text gives a discarded value and a fault that tells why: too
 * deep, a number too long, too many values or not JSON. The other tests check that accepted texts
 * keep key order, repeated names and long strings intact, and that a JsonKeep limits which
 * top-level members are built. Inputs run to hundreds of thousands of characters or members, so
 * recursion or slow lookup would show.
 */
#include "services/base/bounded_json.h"
#include "support/json_numbers.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// Wraps inner in depth arrays: nested(2) gives "[[1]]". The innermost value is a plain number and
// adds no level of its own.
QByteArray nested(int depth, const QByteArray &inner = "1")
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

TEST(BoundedJson, NestingIsRefusedBeyondTheLimitAndSaysWhy)
{
    const struct {
        const char *name;
        QByteArray text;
        JsonFault fault;
    } cases[] = {
        {"a flat object", R"({"a":"b","c":[1,2]})", JsonFault::None},
        {"exactly the limit", nested(kMaxJsonDepth), JsonFault::None},
        {"objects at the limit", QByteArray(R"({"a":)").repeated(kMaxJsonDepth) + "0" +
                                     QByteArray(kMaxJsonDepth, '}'), JsonFault::None},
        {"one level more", nested(kMaxJsonDepth + 1), JsonFault::TooDeep},
        {"200,000 levels", nested(200000), JsonFault::TooDeep},
        {"200,000 levels never closed", QByteArray(200000, '['), JsonFault::TooDeep},
        {"deep inside an object", R"({"answer":)" + nested(100000) + "}", JsonFault::TooDeep},
        {"not JSON", "{\"answer\": \"cut", JsonFault::NotJson},
        {"empty", "", JsonFault::NotJson},
        {"trailing garbage", "{} x", JsonFault::NotJson},
    };
    for (const auto &c : cases) {
        // Starts at a fault, so the cases expecting None pass only if the parser writes the result
        // on success too.
        JsonFault fault = JsonFault::NotJson;
        const nlohmann::ordered_json value = parseBoundedJson(c.text, &fault);
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_EQ(value.is_discarded(), c.fault != JsonFault::None) << c.name;
    }
}

// A number longer than any real value is refused wherever it stands, before anything is built;
// digits inside strings are text, however many, and the longest real numbers read as before.
TEST(BoundedJson, ANumberLongerThanAnyRealValueIsRefused)
{
    // Each % is replaced by the number under test. The last place holds a string of one escaped
    // backslash: the quote after it closes the string, and a scan that took that quote as escaped
    // would miss the number as text.
    const QList<QByteArray> places = {"%", "[%]", R"({"a":%})", R"({"a":[1,{"b":%}],"c":2})",
                                      R"({"answer":"ok","usage":%})", R"(["\\",%])"};
    for (const test::JsonNumber &number : test::overlongJsonNumbers()) {
        for (const QByteArray &place : places) {
            SCOPED_TRACE(number.name + (" in " + place.toStdString()));
            QByteArray text = place;
            text.replace('%', number.text);
            JsonFault fault = JsonFault::None;
            EXPECT_TRUE(parseBoundedJson(text, &fault).is_discarded());
            EXPECT_EQ(fault, JsonFault::NumberTooLong);
            // Reset, so the fault left by the first call cannot satisfy the check on the second.
            fault = JsonFault::None;
            // Only "answer" is kept, so in the places with "a" or "usage" the number sits in a
            // member that is skipped, and it must be refused all the same.
            parseBoundedJson(text, &fault, kMaxJsonDepth, JsonKeep{{"answer"}, 10});
            EXPECT_EQ(fault, JsonFault::NumberTooLong);
        }
    }
    for (const test::JsonNumber &number : test::longRealJsonNumbers()) {
        SCOPED_TRACE(number.name);
        const nlohmann::ordered_json value = parseBoundedJson(R"({"a":[)" + number.text + "]}");
        // Stops here on a refused text, since indexing a discarded value by name throws.
        ASSERT_TRUE(value.is_object());
        // The library's own reading of the number is the reference, so the bounded parser must not
        // alter or round it differently.
        EXPECT_EQ(value["a"][0], nlohmann::ordered_json::parse(number.text.toStdString()));
    }
    const QByteArray digits(200'000, '7');
    // The digits stand in a plain string, after an escaped quote that does not end the string, and
    // in a member's name.
    for (const QByteArray &text :
         {"[\"" + digits + "\"]", R"(["a\")" + digits + "\"]", R"({")" + digits + R"(":1})"}) {
        JsonFault fault = JsonFault::NotJson;
        EXPECT_FALSE(parseBoundedJson(text, &fault).is_discarded()) << text.left(8).toStdString();
        EXPECT_EQ(fault, JsonFault::None);
    }
}

TEST(BoundedJson, KeepsKeyOrderAndValues)
{
    const nlohmann::ordered_json value = parseBoundedJson(R"({"z":1,"a":[true,null,"é"]})");
    ASSERT_TRUE(value.is_object());
    // A container that sorts its keys would give "a" first.
    EXPECT_EQ(value.begin().key(), "z");
    EXPECT_EQ(value.dump(), R"({"z":1,"a":[true,null,"é"]})");
}

// An object's members are found by name in constant time however many there are; a name given
// twice keeps its first place and takes the later value, below and above the point where names
// are looked up in a table.
TEST(BoundedJson, ObjectsOfManyMembersKeepOrderAndTheLaterValueOfARepeatedName)
{
    for (const int count : {3, 40, 120000}) {
        SCOPED_TRACE(count);
        // Names in an order no sorting gives back, every fifth one given again with a new value.
        QByteArray text = "{";
        // 7919 is a prime that divides none of the counts, so i * 7919 % count visits each number
        // below count once. For 3 the names run k0, k2, k1. The largest product, 119999 * 7919, is
        // about 950 million and still fits an int.
        for (int i = 0; i < count; ++i)
            text += "\"k" + QByteArray::number((i * 7919) % count) + "\":" + QByteArray::number(i) + ",";
        // Repeats the names of indices 0, 5, 10 and so on: one name for a count of 3, eight for
        // 40. The size must therefore stay count + 1, the extra one being "last".
        for (int i = 0; i < count; i += 5)
            text += "\"k" + QByteArray::number((i * 7919) % count) + "\":\"again\",";
        // "k1" is also a name in the outer object, so names looked up in one object must not be
        // mixed with those of another nested in it.
        text += "\"last\":{\"k1\":[1,{\"k1\":2}]}}";
        const nlohmann::ordered_json value = parseBoundedJson(text);
        ASSERT_TRUE(value.is_object());
        ASSERT_EQ(value.size(), size_t(count) + 1);
        int i = 0;
        for (const auto &[name, member] : value.items()) {
            // "last" was written after the repeats, yet comes right after the first count names,
            // because a repeat adds no place.
            if (i == count) {
                EXPECT_EQ(name, "last");
                EXPECT_EQ(member.dump(), R"({"k1":[1,{"k1":2}]})");
                break;
            }
            ASSERT_EQ(name, "k" + std::to_string((i * 7919) % count)) << i;
            if (i % 5 == 0)
                ASSERT_EQ(member, "again") << i;
            else
                ASSERT_EQ(member, i) << i;
            ++i;
        }
    }
}

TEST(BoundedJson, OneNameRepeatedManyTimesIsOneMember)
{
    QByteArray text = "{";
    for (int i = 0; i < 100000; ++i)
        text += "\"same\":" + QByteArray::number(i) + ",";
    // The final "same" comes after "other" in the text but stays before it in the result, with its
    // value changed from a number to an object.
    text += "\"other\":[],\"same\":{\"end\":true}}";
    EXPECT_EQ(parseBoundedJson(text).dump(), R"({"same":{"end":true},"other":[]})");
}

// Members not asked for are read and checked but never built, and so never count towards the
// values built.
TEST(BoundedJson, KeepsOnlyTheMembersAskedForAndAtMostSoManyValues)
{
    // Containers count as values too: {"a":[1,2,3,4]} makes the object, the array and four
    // numbers, exactly 6, and a fifth number makes 7. The names apply to the outermost object
    // only, so "x" inside "a" is kept and "a" inside "x" is not.
    const JsonKeep keep{{"a", "b"}, 6};
    const struct {
        const char *name;
        QByteArray text;
        JsonFault fault;
        // The expected dump, or null where the text is refused and the value must be discarded.
        const char *kept;
    } cases[] = {
        {"others left out", R"({"x":[1,{"a":2}],"a":{"x":1},"y":{"b":[[]]},"b":3})", JsonFault::None,
         R"({"a":{"x":1},"b":3})"},
        {"not an object", R"([{"x":1},2])", JsonFault::None, R"([{"x":1},2])"},
        {"the bound reached", R"({"a":[1,2,3,4],"x":[1,2,3,4,5,6,7,8]})", JsonFault::None,
         R"({"a":[1,2,3,4]})"},
        {"the bound passed", R"({"a":[1,2,3,4,5]})", JsonFault::TooLarge, nullptr},
        {"too deep where not kept", R"({"x":)" + nested(kMaxJsonDepth) + "}", JsonFault::TooDeep,
         nullptr},
        {"broken where not kept", R"({"a":1,"x":[1,}])", JsonFault::NotJson, nullptr},
    };
    for (const auto &c : cases) {
        JsonFault fault = JsonFault::None;
        const nlohmann::ordered_json value = parseBoundedJson(c.text, &fault, kMaxJsonDepth, keep);
        EXPECT_EQ(fault, c.fault) << c.name;
        if (c.kept)
            EXPECT_EQ(value.dump(), c.kept) << c.name;
        else
            EXPECT_TRUE(value.is_discarded()) << c.name;
    }
}

}  // namespace
}  // namespace lumaret
