// The registry-script interpreter: substitutes %TOKENS%, parses the whole script into items,
// then applies them, so a malformed script changes nothing.
#include "com/regscript.h"

#include <cctype>
#include <optional>
#include <vector>

namespace zicom {

namespace {

// Runs a script of nested keys and values against a RegistryData, either to register or to
// unregister it. runRegistryScript drives the stages in order: tokenize splits the text,
// substitute expands each name and text token, Parser builds a tree of Item, and one of the two
// apply functions walks that tree. The registry is touched only in the last stage, after all
// syntax checks have passed.
struct Item {
    bool isValue = false;
    bool keep = false;
    bool replace = false;
    std::string name;
    // For a key this is its default value; leaving it unset differs from an empty text, which does
    // get written.
    std::optional<std::string> data;
    std::vector<Item> children;
};

// The line is where the token starts, and is used in error messages.
struct Token {
    enum Kind { Word, Text, Open, Close, Equals, End } kind = End;
    std::string text;
    int line = 1;
};

// Expands %NAME% from the map, and "%%" to a single percent sign. Inserted text is not scanned
// again, so a replacement may itself contain percent signs. With NAME mapped to "x", "a%NAME%b%%"
// gives "axb%".
bool substitute(std::string_view script, const std::map<std::string, std::string>& replacements,
                std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] != '%') {
            out.push_back(script[i]);
            continue;
        }
        const size_t close = script.find('%', i + 1);
        if (close == std::string_view::npos) {
            error = "unterminated %token%";
            return false;
        }
        const std::string name(script.substr(i + 1, close - i - 1));
        if (name.empty()) {
            out.push_back('%');
        } else {
            auto it = replacements.find(name);
            if (it == replacements.end()) {
                error = "unknown token %" + name + "%";
                return false;
            }
            out += it->second;
        }
        // Moves to the closing percent sign; the loop's own step then passes it.
        i = close;
    }
    return true;
}

// The percent sign counts as a word character so that a %NAME% can stand unquoted; it is expanded
// after tokenizing.
bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
           c == '%';
}

bool tokenize(std::string_view text, std::vector<Token>& tokens, std::string& error) {
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Tested before the general white space below, which would swallow the line feed without
        // counting it.
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            // Stops at the line feed and leaves it for the branch that counts lines.
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '\'') {
            Token t{Token::Text, {}, line};
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    error = "line " + std::to_string(t.line) + ": unterminated quoted text";
                    return false;
                }
                if (text[i] == '\'') {
                    // A doubled quote stands for one quote inside the text: 'it''s' gives it's.
                    if (i + 1 < text.size() && text[i + 1] == '\'') {
                        t.text.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Quoted text may span lines, so they are counted here too, while the token keeps
                // the line where it began.
                if (text[i] == '\n')
                    ++line;
                t.text.push_back(text[i++]);
            }
            tokens.push_back(std::move(t));
        } else if (c == '=') {
            tokens.push_back({Token::Equals, "=", line});
            ++i;
        } else if (c == '{' && i + 1 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            // A bare braced GUID is a name, not a block.
            const size_t close = text.find('}', i);
            // A '{' directly before a hexadecimal digit lands here, so a block whose first
            // character is such a digit needs a space after the brace. The keywords begin with k,
            // r or v and are not affected.
            if (close == std::string_view::npos) {
                error = "line " + std::to_string(line) + ": unterminated braced name";
                return false;
            }
            tokens.push_back({Token::Word, std::string(text.substr(i, close - i + 1)), line});
            i = close + 1;
        } else if (c == '{' || c == '}') {
            tokens.push_back({c == '{' ? Token::Open : Token::Close, std::string(1, c), line});
            ++i;
        } else if (isWordChar(c)) {
            Token t{Token::Word, {}, line};
            while (i < text.size() && isWordChar(text[i]))
                t.text.push_back(text[i++]);
            tokens.push_back(std::move(t));
        } else {
            error = "line " + std::to_string(line) + ": unexpected character '" +
                    std::string(1, c) + "'";
            return false;
        }
    }
    // The End token lets the parser look at the current token without a bounds check, because no
    // parser step moves past it.
    tokens.push_back({Token::End, {}, line});
    return true;
}

class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    // Reads items up to the end of the script or, when nested, up to and including the closing
    // brace. It and parseItem call each other, one level for each block.
    bool parseItems(std::vector<Item>& items, bool nested, std::string& error) {
        for (;;) {
            const Token& t = tokens_[pos_];
            if (t.kind == Token::End) {
                if (nested)
                    return fail(t, "missing '}'", error);
                return true;
            }
            if (t.kind == Token::Close) {
                if (!nested)
                    return fail(t, "unexpected '}'", error);
                ++pos_;
                return true;
            }
            Item item;
            if (!parseItem(item, error))
                return false;
            items.push_back(std::move(item));
        }
    }

private:
    static bool fail(const Token& t, const std::string& what, std::string& error) {
        error = "line " + std::to_string(t.line) + ": " + what;
        return false;
    }

    // Only bare words can be keywords; a quoted 'key' where an item should start is an error.
    bool isKeyword(const Token& t, const char* word) const {
        return t.kind == Token::Word && t.text == word;
    }

    bool parseItem(Item& item, std::string& error) {
        for (;;) {
            const Token& t = tokens_[pos_];
            if (isKeyword(t, "keep")) {
                item.keep = true;
            } else if (isKeyword(t, "replace")) {
                item.replace = true;
            } else {
                break;
            }
            ++pos_;
        }
        const Token& head = tokens_[pos_];
        if (isKeyword(head, "value")) {
            item.isValue = true;
            if (item.keep || item.replace)
                return fail(head, "'keep' and 'replace' apply to keys only", error);
        } else if (!isKeyword(head, "key")) {
            return fail(head, "expected 'key' or 'value'", error);
        }
        ++pos_;
        const Token& name = tokens_[pos_];
        if (name.kind != Token::Word && name.kind != Token::Text)
            return fail(name, "expected a name", error);
        // Names are checked after substitution, so a replacement cannot bring in a backslash,
        // which would split one name into several key levels. The data after '=' may hold
        // backslashes.
        if (name.text.empty() || name.text.find('\\') != std::string::npos)
            return fail(name, "a name must be non-empty and hold no backslash", error);
        item.name = name.text;
        ++pos_;
        if (tokens_[pos_].kind == Token::Equals) {
            ++pos_;
            const Token& data = tokens_[pos_];
            if (data.kind != Token::Text && data.kind != Token::Word)
                return fail(data, "expected a value after '='", error);
            item.data = data.text;
            ++pos_;
        } else if (item.isValue) {
            // applyRegister reads a value's data without testing it, and relies on this refusal.
            return fail(tokens_[pos_], "a value needs '= text'", error);
        }
        if (tokens_[pos_].kind == Token::Open) {
            if (item.isValue)
                return fail(tokens_[pos_], "a value has no block", error);
            ++pos_;
            return parseItems(item.children, true, error);
        }
        return true;
    }

    const std::vector<Token>& tokens_;
    size_t pos_ = 0;
};

std::string join(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + '\\' + name;
}

void applyRegister(const std::vector<Item>& items, const std::string& parent, RegistryData& reg) {
    for (const Item& item : items) {
        if (item.isValue) {
            reg.setValue(parent, item.name, *item.data);
            continue;
        }
        const std::string path = join(parent, item.name);
        // Clears the old tree first, so subkeys and values from an earlier registration that the
        // script no longer lists do not survive.
        if (item.replace)
            reg.deleteTree(path);
        reg.createKey(path);
        if (item.data)
            reg.setValue(path, "", *item.data);
        applyRegister(item.children, path, reg);
    }
}

// Undoes a registration from the bottom up: children go first, so a key may have become a leaf by
// the time it is considered itself. A key that is already missing is skipped with its whole block.
void applyUnregister(const std::vector<Item>& items, const std::string& parent, RegistryData& reg) {
    for (const Item& item : items) {
        if (item.isValue) {
            reg.deleteValue(parent, item.name);
            continue;
        }
        const std::string path = join(parent, item.name);
        if (!reg.hasKey(path))
            continue;
        applyUnregister(item.children, path, reg);
        // A kept key stays, but the items listed in its block have been removed by now. When both
        // words are given, keep wins over replace here.
        if (item.keep)
            continue;
        // A replaced key goes with everything below it. Other keys go only when no subkey remains,
        // which spares entries that something else added under them.
        if (item.replace)
            reg.deleteTree(path);
        else
            reg.deleteKeyIfLeaf(path);
    }
}

} // namespace

HRESULT runRegistryScript(std::string_view script,
                          const std::map<std::string, std::string>& replacements,
                          ScriptAction action, RegistryData& registry, std::string* error) {
    std::string message;
    std::string text;
    std::vector<Token> tokens;
    std::vector<Item> items;
    bool ok = tokenize(script, tokens, message);
    // Tokens are replaced inside names and quoted text only, so a replacement that holds a
    // quote or a brace (a module path) cannot change the script's structure.
    for (size_t i = 0; ok && i < tokens.size(); ++i) {
        Token& t = tokens[i];
        if (t.kind == Token::Word || t.kind == Token::Text) {
            ok = substitute(t.text, replacements, text, message);
            // substitute does not know its position in the script, so the line is added here.
            if (!ok)
                message = "line " + std::to_string(t.line) + ": " + message;
            t.text = text;
        }
    }
    // The parser runs only if the earlier stages succeeded; otherwise their message is the one
    // reported.
    if (!ok || !Parser(tokens).parseItems(items, false, message)) {
        if (error)
            *error = "registry script: " + message;
        return E_INVALIDARG;
    }
    if (action == ScriptAction::Register)
        applyRegister(items, {}, registry);
    else
        applyUnregister(items, {}, registry);
    return S_OK;
}

} // namespace zicom
