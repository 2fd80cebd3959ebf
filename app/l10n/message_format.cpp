/*
 * Parses catalogue texts into a tree of nodes and writes that tree out with the arguments filled
 * in. PatternReader rejects undeclared parameters, wrong kinds and missing 'other' cases while
 * parsing, and the formatting code relies on this when it picks a branch. MessageLocale gets the
 * two language-dependent pieces, plural categories and grouped digits, from ICU. formatNodes()
 * descends only into the chosen branch of a plural or select, while collectParams() and
 * collectCases() visit every branch.
 */
#include "message_format.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <algorithm>

namespace lumaret {

namespace {

QString fromIcu(const icu::UnicodeString &s)
{
    // Both types hold UTF-16 code units, so the buffer can be read as QChar. The length is passed
    // because getBuffer() does not promise a terminating null.
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// Recursive-descent reader over one text; every fault throws with its offset.
class PatternReader final {
public:
    // Keeps only a view and a reference, so text and params must outlive the reader.
    PatternReader(QStringView text, const QList<ParamSpec> &params) : _text(text), _params(params)
    {
    }

    MessagePattern::Nodes readTop()
    {
        MessagePattern::Nodes nodes = readText();
        // readText() stops at a '}' that it did not open, and at the top level nothing is open.
        // "a}b" stops at offset 1 and is reported there.
        if (_pos < _text.size())
            fail(QStringLiteral("unmatched '}'"));
        return nodes;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw MessageFormatError(QStringLiteral("%1 at %2 in \"%3\"").arg(what).arg(_pos).arg(_text));
    }

    bool atEnd() const { return _pos >= _text.size(); }
    // The null QChar given at the end matches none of the characters that callers compare with, so
    // expect() and readArgument() need no bounds check of their own.
    QChar peek() const { return atEnd() ? QChar() : _text[_pos]; }

    void skipBlanks()
    {
        while (!atEnd() && peek().isSpace())
            ++_pos;
    }

    void expect(QChar c)
    {
        // Blanks are skipped before the expected character but not after it, so a branch written
        // "{ files}" keeps its leading blank.
        skipBlanks();
        if (peek() != c)
            fail(QStringLiteral("expected '%1'").arg(c));
        ++_pos;
    }

    // A parameter, kind or case name: everything up to a blank, brace or comma.
    QString readName()
    {
        skipBlanks();
        const qsizetype start = _pos;
        while (!atEnd() && !peek().isSpace() && peek() != u'{' && peek() != u'}' && peek() != u',')
            ++_pos;
        // Nothing was taken, so a brace, a comma or the end stands where a name belongs, as in
        // "{}".
        if (_pos == start)
            fail(QStringLiteral("expected a name"));
        return _text.sliced(start, _pos - start).toString();
    }

    // Literals and arguments up to an unmatched '}' or the end.
    MessagePattern::Nodes readText()
    {
        MessagePattern::Nodes nodes;
        // The '}' is left unread: readTop() treats it as a fault, and readBranches() takes it as
        // the end of a case.
        while (!atEnd() && peek() != u'}') {
            if (peek() == u'{') {
                // readArgument() starts at the parameter's name and consumes the matching '}'
                // itself.
                ++_pos;
                nodes.push_back(readArgument());
                continue;
            }
            const qsizetype start = _pos;
            while (!atEnd() && peek() != u'{' && peek() != u'}')
                ++_pos;
            MessagePattern::Node literal;
            literal.literal = _text.sliced(start, _pos - start).toString();
            nodes.push_back(std::move(literal));
        }
        return nodes;
    }

    int paramIndex(const QString &name)
    {
        for (int i = 0; i < _params.size(); ++i) {
            if (_params[i].name == name)
                return i;
        }
        // fail() does not return, so this path needs no index.
        fail(QStringLiteral("undeclared parameter \"%1\"").arg(name));
    }

    // For "{n, plural, one{a} other{b}}", readName() gives n and so its index, the first comma
    // leads to the kind and the second to the cases. readBranches() stops at the last '}', which
    // is consumed here. For "{n}" the brace follows the name at once and the node is a plain
    // insertion.
    MessagePattern::Node readArgument()
    {
        MessagePattern::Node node;
        node.param = paramIndex(readName());
        skipBlanks();
        if (peek() == u'}') {
            ++_pos;
            node.kind = MessagePattern::Node::Kind::Param;
            return node;
        }
        expect(u',');
        const QString kind = readName();
        // Int and GroupedInt both count as numbers. A mismatch let through here would surface as
        // std::bad_variant_access during formatting, because a plural reads an int and a select
        // reads a text.
        const bool isNumber = _params[node.param].type != ParamType::Text;
        if (kind == u"plural" && isNumber)
            node.kind = MessagePattern::Node::Kind::Plural;
        else if (kind == u"select" && !isNumber)
            node.kind = MessagePattern::Node::Kind::Select;
        else
            fail(QStringLiteral("%1 on %2 parameter \"%3\"")
                     .arg(kind, isNumber ? QStringLiteral("number") : QStringLiteral("text"),
                          _params[node.param].name));
        expect(u',');
        node.branches = readBranches(node.kind == MessagePattern::Node::Kind::Plural);
        expect(u'}');
        return node;
    }

    std::vector<MessagePattern::Branch> readBranches(bool plural)
    {
        std::vector<MessagePattern::Branch> branches;
        skipBlanks();
        while (!atEnd() && peek() != u'}') {
            MessagePattern::Branch branch;
            branch.name = readName();
            if (plural && branch.name != u"zero" && branch.name != u"one" && branch.name != u"other")
                fail(QStringLiteral("unknown plural form \"%1\"").arg(branch.name));
            // findBranch() returns the first match, so a second case of the same name could not be
            // reached.
            for (const auto &b : branches) {
                if (b.name == branch.name)
                    fail(QStringLiteral("repeated case \"%1\"").arg(branch.name));
            }
            expect(u'{');
            branch.nodes = readText();
            expect(u'}');
            branches.push_back(std::move(branch));
            // Without this, a blank before the closing '}' would start another round, and
            // readName() would fail at the brace.
            skipBlanks();
        }
        const bool hasOther = std::any_of(branches.begin(), branches.end(),
                                          [](const auto &b) { return b.name == u"other"; });
        // choosePlural() and chooseSelect() dereference the 'other' branch without a check, so
        // every list must have one; an empty list fails here too.
        if (!hasOther)
            fail(QStringLiteral("no 'other' case"));
        return branches;
    }

    QStringView _text;
    const QList<ParamSpec> &_params;
    qsizetype _pos = 0;
};

const MessagePattern::Branch *findBranch(const std::vector<MessagePattern::Branch> &branches,
                                         QStringView name)
{
    for (const auto &b : branches) {
        if (b.name == name)
            return &b;
    }
    // A null result lets the callers fall back; a found pointer is valid only while the vector is
    // unchanged.
    return nullptr;
}

// The zero and one forms win for exactly 0 and 1; otherwise the language's category decides, and
// only "one" has a form of its own besides "other".
const MessagePattern::Branch &choosePlural(const std::vector<MessagePattern::Branch> &branches,
                                           const MessageLocale &locale, int n)
{
    const MessagePattern::Branch *chosen = nullptr;
    if (n == 0)
        chosen = findBranch(branches, u"zero");
    if (!chosen && n == 1)
        chosen = findBranch(branches, u"one");
    // The rules may put more numbers than 1 in "one". French counts 0 there, so a French text
    // without a zero form writes 0 with its one form, while English and German go on to 'other'.
    if (!chosen && locale.pluralCategory(n) == u"one")
        chosen = findBranch(branches, u"one");
    if (!chosen)
        chosen = findBranch(branches, u"other");
    return *chosen;
}

const MessagePattern::Branch &chooseSelect(const std::vector<MessagePattern::Branch> &branches,
                                           const QString &value)
{
    const MessagePattern::Branch *chosen = findBranch(branches, value);
    // An empty argument ends at 'other' as well, since readName() does not yield an empty case
    // name.
    return chosen ? *chosen : *findBranch(branches, u"other");
}

void collectParams(const MessagePattern::Nodes &nodes, QList<int> &out)
{
    for (const auto &node : nodes) {
        // Literals carry the index -1 and must be left out. A plural or select counts as a use of
        // its parameter even if no branch writes the value.
        if (node.kind != MessagePattern::Node::Kind::Literal && !out.contains(node.param))
            out.append(node.param);
        for (const auto &b : node.branches)
            collectParams(b.nodes, out);
    }
}

void collectCases(const MessagePattern::Nodes &nodes, int param, QStringList &out)
{
    for (const auto &node : nodes) {
        for (const auto &b : node.branches) {
            if (node.kind == MessagePattern::Node::Kind::Select && node.param == param)
                out.append(b.name);
            // Descends through plurals and through selects on other parameters too, as a matching
            // select may sit inside them. Names are not merged: two selects on the parameter list
            // 'other' twice.
            collectCases(b.nodes, param, out);
        }
    }
}

}  // namespace

MessageFormatError::MessageFormatError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

struct MessageLocale::Impl {
    std::unique_ptr<icu::PluralRules> plural;
    icu::number::LocalizedNumberFormatter grouped;
};

MessageLocale::MessageLocale(const QString &localeName)
    : _localeName(localeName), _impl(std::make_unique<Impl>())
{
    const icu::Locale locale(localeName.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    // forLocale() hands over ownership, and reset() takes it before the status is checked, so a
    // throw leaks nothing.
    _impl->plural.reset(icu::PluralRules::forLocale(locale, status));
    if (U_FAILURE(status) || !_impl->plural)
        throw MessageFormatError(QStringLiteral("no plural rules for \"%1\"").arg(localeName));
    // Aligned grouping separates every thousand, including languages whose default format
    // leaves four-digit numbers ungrouped.
    _impl->grouped = icu::number::NumberFormatter::withLocale(locale)
                         .grouping(UNUM_GROUPING_ON_ALIGNED)
                         .precision(icu::number::Precision::integer());
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that struct.
MessageLocale::~MessageLocale() = default;

QString MessageLocale::pluralCategory(int n) const
{
    return fromIcu(_impl->plural->select(static_cast<int32_t>(n)));
}

// In Spanish 1234 becomes "1.234", where the locale's default grouping would leave "1234".
QString MessageLocale::formatGrouped(qint64 n) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString s = _impl->grouped.formatInt(n, status).toString(status);
    // A number that ICU cannot format is still shown, as plain digits, instead of failing the
    // whole text.
    if (U_FAILURE(status))
        return QString::number(n);
    return fromIcu(s);
}

MessagePattern MessagePattern::parse(QStringView text, const QList<ParamSpec> &params)
{
    MessagePattern pattern;
    // Copied in before parsing, because nodes refer to parameters by index and format() looks up
    // their types in this same list.
    pattern._params = params;
    pattern._nodes = PatternReader(text, pattern._params).readTop();
    return pattern;
}

namespace {

void formatNodes(const MessagePattern::Nodes &nodes, const QList<ParamSpec> &params,
                 const MessageLocale &locale, const std::vector<MessageValue> &args, QString &out)
{
    for (const auto &node : nodes) {
        switch (node.kind) {
        case MessagePattern::Node::Kind::Literal:
            out += node.literal;
            break;
        case MessagePattern::Node::Kind::Param: {
            // at() throws std::out_of_range when there are fewer values than the text refers to;
            // surplus values are not read.
            const MessageValue &v = args.at(node.param);
            switch (params[node.param].type) {
            case ParamType::Text: out += std::get<QString>(v); break;
            case ParamType::Int: out += QString::number(std::get<int>(v)); break;
            case ParamType::GroupedInt: out += locale.formatGrouped(std::get<int>(v)); break;
            }
            break;
        }
        // The plural does not write its number; a branch does so by naming the parameter. With
        // "{n, plural, one{one file} other{{n} files}}" and n = 3 in English, 'other' is chosen
        // and its nodes append "3" and then " files".
        case MessagePattern::Node::Kind::Plural:
            formatNodes(choosePlural(node.branches, locale, std::get<int>(args.at(node.param))).nodes,
                        params, locale, args, out);
            break;
        case MessagePattern::Node::Kind::Select:
            formatNodes(chooseSelect(node.branches, std::get<QString>(args.at(node.param))).nodes,
                        params, locale, args, out);
            break;
        }
    }
}

}  // namespace

QString MessagePattern::format(const MessageLocale &locale, const std::vector<MessageValue> &args) const
{
    QString out;
    formatNodes(_nodes, _params, locale, args, out);
    return out;
}

QList<int> MessagePattern::usedParams() const
{
    QList<int> out;
    collectParams(_nodes, out);
    // The indexes were collected in the order the tree was walked, so a text that names parameter
    // 1 before 0 needs this to give 0, 1.
    std::sort(out.begin(), out.end());
    return out;
}

QStringList MessagePattern::selectCases(int param) const
{
    QStringList out;
    // The list stays empty for a number parameter, since the parser refuses a select on one.
    collectCases(_nodes, param, out);
    return out;
}

}  // namespace lumaret
