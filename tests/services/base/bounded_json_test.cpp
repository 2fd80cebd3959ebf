#include "services/base/bounded_json.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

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
        JsonFault fault = JsonFault::NotJson;
        const nlohmann::ordered_json value = parseBoundedJson(c.text, &fault);
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_EQ(value.is_discarded(), c.fault != JsonFault::None) << c.name;
    }
}

TEST(BoundedJson, KeepsKeyOrderAndValues)
{
    const nlohmann::ordered_json value = parseBoundedJson(R"({"z":1,"a":[true,null,"é"]})");
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value.begin().key(), "z");
    EXPECT_EQ(value.dump(), R"({"z":1,"a":[true,null,"é"]})");
}

}  // namespace
}  // namespace lumaret
