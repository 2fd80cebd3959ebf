#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace lumaret {

// How a parameter of a catalogue text is written into it.
enum class ParamType {
    Text,        // inserted as given
    Int,         // plain decimal digits, no grouping
    GroupedInt,  // the language's decimal format, grouped by thousands from 1000 on
};

struct ParamSpec {
    QString name;
    ParamType type = ParamType::Text;
};

// A value passed to a catalogue text: an int for Int and GroupedInt parameters, text otherwise.
using MessageValue = std::variant<int, QString>;

// A catalogue text that does not follow the catalogue syntax, or that does not match its declared
// parameters. what() names the fault and its position (UTF-16 offset) in the text.
class MessageFormatError final : public std::runtime_error {
public:
    explicit MessageFormatError(const QString &message);
};

// The language-dependent parts of formatting: the plural rules and the grouped number format of one
// language. Immutable once made; format() may be called from any thread.
class MessageLocale final {
public:
    // localeName is a language code such as "fr". Throws MessageFormatError when the plural
    // rules or the number format cannot be made for it.
    explicit MessageLocale(const QString &localeName);
    ~MessageLocale();
    MessageLocale(const MessageLocale &) = delete;
    MessageLocale &operator=(const MessageLocale &) = delete;

    const QString &localeName() const { return _localeName; }
    // The plural category of n by the language's rules: "zero", "one", "two", "few", "many", "other".
    QString pluralCategory(int n) const;
    QString formatGrouped(qint64 n) const;

private:
    struct Impl;
    QString _localeName;
    std::unique_ptr<Impl> _impl;
};

// One parsed catalogue text. The syntax:
//   text      := (literal | '{' name '}' | '{' name ',' kind ',' branches '}')*
//   kind      := 'plural' (on an Int or GroupedInt parameter) | 'select' (on a Text parameter)
//   branches  := (caseName '{' text '}')+   with blanks allowed between the parts
// Literals run up to the next brace; there is no quoting, so texts never hold literal braces.
// Plural forms are 'zero' (taken for 0 only), 'one' (taken for 1, and for the numbers that the
// language's rules put in "one") and 'other', which every plural and select must have.
// Select cases match the argument exactly; any other value takes 'other'.
class MessagePattern final {
public:
    struct Branch;
    struct Node {
        enum class Kind { Literal, Param, Plural, Select };
        Kind kind = Kind::Literal;
        QString literal;
        int param = -1;
        std::vector<Branch> branches;
    };
    using Nodes = std::vector<Node>;
    struct Branch {
        QString name;
        Nodes nodes;
    };

    // Parses text against the declared parameters. Throws MessageFormatError on a syntax fault,
    // an undeclared parameter, a plural on text or a select on a number, a form other than
    // zero/one/other in a plural, a repeated case, or a plural or select without 'other'.
    static MessagePattern parse(QStringView text, const QList<ParamSpec> &params);

    // Writes the text with args given in the order of the declared parameters. The types of
    // args must match the declaration (std::bad_variant_access otherwise).
    QString format(const MessageLocale &locale, const std::vector<MessageValue> &args) const;

    // Indexes of the declared parameters that the text refers to anywhere, ascending.
    QList<int> usedParams() const;
    // Case names of every select on the parameter with this index, in text order.
    QStringList selectCases(int param) const;
    const Nodes &nodes() const { return _nodes; }

private:
    QList<ParamSpec> _params;
    Nodes _nodes;
};

}  // namespace lumaret
