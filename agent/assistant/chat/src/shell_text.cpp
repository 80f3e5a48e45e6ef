/*
 * Splits shell command text into simple commands and works out, without running anything, what
 * their words stand for. read starts a Lexer whose commands loop cuts the text at separators and
 * calls word, and part then feeds quotes, expansions and tildes into a Builder holding a value, a
 * glob pattern and an unknown flag. A substitution is read by a further Lexer writing to the same
 * Text, so its commands come before the one that holds it. Here-document bodies wait in a pending
 * list until their line ends.
 */
#include "shell_text.h"

#include <fnmatch.h>

#include <algorithm>
#include <optional>

namespace lumvane::assistant::chat::shell_text {

namespace {

// How deep commands may sit inside one another (`$(… $(…) …)`); deeper
// text is left unread and its word unknown.
constexpr int kDepth = 16;

bool name_start(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool name_char(char c) {
    return name_start(c) || (c >= '0' && c <= '9');
}

// Characters that end an unquoted word.
bool ends_word(char c) {
    return std::string_view(" \t\n;&|()<>").find(c) != std::string_view::npos;
}

// The value of a word as it is put together.
struct Builder {
    // value is the plain text and pattern the same text for fnmatch. An unquoted `*x` gives `*x`
    // in both and sets globs; a quoted `"*"x` gives the value `*x` and the pattern `\*x`, with
    // globs left false.
    std::string value;
    std::string pattern;
    bool globs = false;
    bool unknown = false;
    // The last character added is an unquoted "=" or ":", after which a
    // "~" is the home folder (`PATH=~/bin:~/x`, `--file=~/x`).
    bool after_separator = false;

    void add(char c, bool quoted) {
        value += c;
        if (quoted && std::string_view("*?[]\\").find(c) != std::string_view::npos) pattern += '\\';
        if (!quoted && (c == '*' || c == '?' || c == '[')) globs = true;
        pattern += c;
        // Set anew by each character, so the flag speaks of the last one alone; a quoted "="
        // clears it.
        after_separator = !quoted && (c == '=' || c == ':');
    }
    void add(std::string_view text, bool quoted) {
        for (char c : text) add(c, quoted);
    }
    // The folder the command stands in: "." at the start of the word or of
    // an option's value; anywhere else its place is not known here.
    void folder_here() {
        if (value.empty() || after_separator)
            add('.', true);
        else
            unknown = true;
    }
    void append(const Builder& other) {
        value += other.value;
        pattern += other.pattern;
        globs = globs || other.globs;
        unknown = unknown || other.unknown;
        after_separator = other.after_separator;
    }
};

// What a variable stands for.
struct Value {
    // Known carries its text, Here is the folder the command stands in, and Unknown is the
    // default, so an empty Value{} claims nothing.
    enum Kind { Known, Here, Unknown } kind = Unknown;
    std::string text;
};

// `value` without the shortest or longest beginning or end matching
// `pattern` (`${x#p}`, `${x##p}`, `${x%p}`, `${x%%p}`).
std::string removed(const std::string& value, const std::string& pattern, std::string_view op) {
    const size_t n = value.size();
    auto matches = [&](const std::string& part) {
        return ::fnmatch(pattern.c_str(), part.c_str(), 0) == 0;
    };
    if (op == "#") {
        // The shortest beginning is tried first: "a.tar.gz" with `#*.` loses "a." and leaves
        // "tar.gz", while `##` below starts from the longest and leaves "gz".
        for (size_t k = 0; k <= n; ++k)
            if (matches(value.substr(0, k))) return value.substr(k);
    } else if (op == "##") {
        // Counting down from n + 1 with the decrement in the test visits n to 0 without an
        // unsigned index wrapping inside the body.
        for (size_t k = n + 1; k-- > 0;)
            if (matches(value.substr(0, k))) return value.substr(k);
    } else if (op == "%") {
        // The shortest end comes first, from the empty one at k = n: "a.tar.gz" with `%.*` gives
        // "a.tar", and `%%` below gives "a".
        for (size_t k = n + 1; k-- > 0;)
            if (matches(value.substr(k))) return value.substr(0, k);
    } else {
        for (size_t k = 0; k <= n; ++k)
            if (matches(value.substr(k))) return value.substr(0, k);
    }
    return value;
}

// Whether a command's output is the folder it runs in.
bool prints_folder(std::string_view text) {
    while (!text.empty() && std::string_view(" \t\n").find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    while (!text.empty() && std::string_view(" \t\n").find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    // The whole trimmed text must equal one of these forms; `pwd; ls` or `pwd -x` does not count
    // as the folder.
    for (std::string_view form :
         {"pwd", "pwd -L", "pwd -P", "/bin/pwd", "/usr/bin/pwd", "builtin pwd", "command pwd"})
        if (text == form) return true;
    return false;
}

// Appends one code point as one to four bytes: 0xE9 becomes 0xC3 0xA9. It does not check for
// surrogates or values above 0x10FFFF; ansi_c filters those out before the call.
void utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // The base limits the digits: '8' and 'a' both give -1 in base 8.
    return v >= 0 && v < base ? v : -1;
}

class Lexer {
  public:
    // Keeps a view of the source and references to the other two, so all three must outlive the
    // Lexer.
    Lexer(std::string_view source, const Known& known, Text& out, int depth)
        : s_(source), known_(known), out_(out), depth_(depth) {}

    // Reads commands up to the end of the text or, when `closing`, up to
    // and past the ")" that closes the one it starts in.
    void commands(bool closing) {
        Simple current;
        bool redirect_next = false;
        bool here_next = false;
        bool strip_tabs = false;
        // Counts the groups opened within this call. In `$( (a); b)` the first ")" brings it from
        // 1 back to 0, and the second, met at 0, closes the substitution.
        int parens = 0;
        auto end_command = [&] {
            // Empty commands are dropped, so `a && b` needs no case for "&&": the first "&" ends
            // `a` and the second ends nothing.
            if (!current.empty()) out_.commands.push_back(std::move(current));
            current.clear();
            // A redirection left without a target must not mark the first word of the next
            // command.
            redirect_next = false;
            here_next = false;
        };
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == ' ' || c == '\t') {
                ++i_;
            } else if (c == '\n') {
                ++i_;
                // The command ends before the bodies are read, and the bodies are read before the
                // loop goes on; otherwise their lines would be taken for commands.
                end_command();
                here_documents();
            } else if (c == '#') {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (c == '&' && next_is('>')) {
                // `&>` takes two characters and `&>>` three. This case stands before the plain
                // "&", which would end the command.
                i_ += next_is('>', 2) ? 3 : 2;
                redirect_next = true;
            } else if (c == ';' || c == '&' || c == '|') {
                ++i_;
                end_command();
            } else if (c == '(') {
                ++i_;
                ++parens;
                end_command();
            } else if (c == ')') {
                ++i_;
                end_command();
                if (parens == 0 && closing) return;
                if (parens > 0) --parens;
            } else if ((c == '<' || c == '>') && next_is('(')) {
                // A process substitution: a command of its own, and a
                // descriptor's name as the word.
                const size_t start = i_;
                // nested must start just past the "(", since it reads up to the matching ")".
                i_ += 2;
                nested();
                Word w;
                w.written = std::string(s_.substr(start, i_ - start));
                w.value = w.pattern = "/dev/fd/63";
                current.push_back(std::move(w));
            } else if (c == '<' || c == '>') {
                const std::string_view rest = s_.substr(i_);
                if (rest.starts_with("<<<")) {
                    i_ += 3;  // a here-string: a word like any other
                } else if (rest.starts_with("<<")) {
                    strip_tabs = rest.starts_with("<<-");
                    i_ += strip_tabs ? 3 : 2;
                    here_next = true;
                } else {
                    // Covers `>>`, `>|`, `>&`, `<&` and `<>`. In `2>&1` the "2" is dropped as a
                    // descriptor, `>&` is taken here, and "1" becomes a redirected word.
                    const bool two = rest.size() > 1 && std::string_view(">|&").find(rest[1]) !=
                                                            std::string_view::npos;
                    i_ += two ? 2 : 1;
                    redirect_next = true;
                }
            } else {
                // The characters of ends_word all have branches above, so word takes at least one
                // character here and the loop moves forward.
                Word w = word();
                // A number just before a redirection is its descriptor.
                if (i_ < s_.size() && (s_[i_] == '<' || s_[i_] == '>') && !w.written.empty() &&
                    std::all_of(w.written.begin(), w.written.end(),
                                [](char d) { return d >= '0' && d <= '9'; }))
                    continue;
                if (here_next) {
                    // The delimiter is the word's value, without its quotes, so `<<'EOF'` and
                    // `<<EOF` both end at a line EOF. It is not added to the command's words.
                    pending_.push_back({w.value, strip_tabs});
                    here_next = false;
                    continue;
                }
                w.redirected = redirect_next;
                redirect_next = false;
                current.push_back(std::move(w));
            }
        }
        // The end of the text ends the last command too, as no separator need follow it.
        end_command();
    }

  private:
    struct Pending {
        std::string delimiter;
        bool strip_tabs;
    };

    bool next_is(char c, size_t ahead = 1) const {
        // The bounds test makes this false at the end of the text, so callers may look ahead
        // freely.
        return i_ + ahead < s_.size() && s_[i_ + ahead] == c;
    }

    // The bodies of the here-documents whose lines start here.
    void here_documents() {
        // The bodies follow one another in the order their delimiters were written, so `cat <<A
        // <<B` reads up to A first and then up to B.
        for (const Pending& p : pending_) {
            std::string body;
            while (i_ < s_.size()) {
                const size_t end = std::min(s_.find('\n', i_), s_.size());
                std::string_view line = s_.substr(i_, end - i_);
                i_ = std::min(end + 1, s_.size());
                if (p.strip_tabs)
                    while (line.starts_with('\t')) line.remove_prefix(1);
                // Compared after the tabs are stripped, so an indented delimiter ends a `<<-`
                // body. Without a matching line the body runs to the end of the text.
                if (line == p.delimiter) break;
                body.append(line);
                body += '\n';
            }
            out_.here_documents.push_back(std::move(body));
        }
        pending_.clear();
    }

    // The commands of a `$(…)` or `<(…)` whose text starts here, read into
    // the same output; past the closing ")". The text it holds, as written.
    std::string_view nested() {
        const size_t start = i_;
        if (depth_ >= kDepth) {
            // Too deep to read: skipping to the end makes the outer loops stop as well, and the
            // empty text returned never passes for `pwd`.
            i_ = s_.size();
            return {};
        }
        Lexer inner(s_, known_, out_, depth_ + 1);
        // The inner Lexer shares the same source, so its position can be handed over and taken
        // back unchanged.
        inner.i_ = i_;
        // The pending list travels in and out: a newline inside the substitution starts the bodies
        // of documents opened before it, and those opened inside may have their bodies after it.
        inner.pending_ = std::move(pending_);
        inner.commands(true);
        pending_ = std::move(inner.pending_);
        i_ = inner.i_;
        const size_t end = i_ > start && s_[i_ - 1] == ')' ? i_ - 1 : i_;
        return s_.substr(start, end - start);
    }

    Word word() {
        // Kept so that part can tell a "~" at the start of the word from one in the middle.
        const size_t start = i_;
        Builder b;
        while (i_ < s_.size() && !ends_word(s_[i_])) part(b, start, false);
        Word w;
        w.written = std::string(s_.substr(start, i_ - start));
        w.value = std::move(b.value);
        w.pattern = std::move(b.pattern);
        w.globs = b.globs;
        w.unknown = b.unknown;
        return w;
    }

    // One piece of a word: a character, a quoted text, an expansion. Within
    // `${…}`, blanks are part of the word and "}" ends it (`braced`).
    void part(Builder& b, size_t start, bool braced) {
        const char c = s_[i_];
        if (c == '\\') {
            // A backslash with nothing after it stands for itself.
            if (i_ + 1 >= s_.size()) {
                b.add('\\', true);
                ++i_;
            } else {
                // A backslash before a newline joins the two lines and adds no character.
                if (s_[i_ + 1] != '\n') b.add(s_[i_ + 1], true);
                i_ += 2;
            }
        } else if (c == '\'') {
            // An unclosed quote runs to the end of the text; the std::min turns npos into that
            // end.
            const size_t end = std::min(s_.find('\'', i_ + 1), s_.size());
            b.add(s_.substr(i_ + 1, end - i_ - 1), true);
            i_ = std::min(end + 1, s_.size());
        } else if (c == '"') {
            ++i_;
            double_quoted(b);
        } else if (c == '`') {
            backquoted(b);
        } else if (c == '$') {
            dollar(b, false);
        } else if (c == '~' && (i_ == start || b.after_separator)) {
            tilde(b, braced);
        } else {
            b.add(c, false);
            ++i_;
        }
    }

    void double_quoted(Builder& b) {
        while (i_ < s_.size() && s_[i_] != '"') {
            const char c = s_[i_];
            // Within double quotes a backslash escapes just these characters; before others it
            // stays, so `"a\b"` keeps its backslash.
            if (c == '\\' && i_ + 1 < s_.size() &&
                std::string_view("$`\"\\\n").find(s_[i_ + 1]) != std::string_view::npos) {
                if (s_[i_ + 1] != '\n') b.add(s_[i_ + 1], true);
                i_ += 2;
            } else if (c == '$') {
                dollar(b, true);
            } else if (c == '`') {
                backquoted(b, true);
            } else {
                b.add(c, true);
                ++i_;
            }
        }
        if (i_ < s_.size()) ++i_;
    }

    // `` `…` ``: its text, with "\`", "\\", "\$" (and "\"" within double
    // quotes) as the characters they escape, read as commands of their own.
    void backquoted(Builder& b, bool in_quotes = false) {
        // Unescaping needs a text of its own, so the Lexer below reads this string rather than a
        // range of s_. Each level of backquotes takes off one layer of backslashes.
        std::string inner;
        size_t j = i_ + 1;
        const std::string_view escaped = in_quotes ? "`\\$\"" : "`\\$";
        for (; j < s_.size() && s_[j] != '`'; ++j) {
            if (s_[j] == '\\' && j + 1 < s_.size() &&
                escaped.find(s_[j + 1]) != std::string_view::npos)
                ++j;
            inner += s_[j];
        }
        i_ = std::min(j + 1, s_.size());
        // Past the depth limit the inner commands are not recorded, but i_ has already moved past
        // the closing backquote, so the outer word goes on normally.
        if (depth_ < kDepth) {
            Lexer lexer(inner, known_, out_, depth_ + 1);
            lexer.commands(false);
        }
        if (prints_folder(inner))
            b.folder_here();
        else
            b.unknown = true;
    }

    void tilde(Builder& b, bool braced) {
        size_t end = i_ + 1;
        while (end < s_.size() && s_[end] != '/' && !ends_word(s_[end]) &&
               !(braced && s_[end] == '}'))
            ++end;
        const std::string_view prefix = s_.substr(i_ + 1, end - i_ - 1);
        // A quote or an expansion in it makes it no tilde prefix.
        if (prefix.find_first_of("'\"\\$`") != std::string_view::npos) {
            b.add('~', false);
            ++i_;
            return;
        }
        // With the home "/home/u", `~/x` adds "/home/u" here and the caller's loop then adds "/x".
        i_ = end;
        if (prefix.empty() && !known_.home.empty()) {
            b.add(known_.home, true);
        } else if (prefix == "+") {
            b.folder_here();
        } else {
            // A named home such as `~bob`, or `~` without a known home, keeps its written form and
            // is marked unknown.
            b.add("~", true);
            b.add(prefix, true);
            b.unknown = true;
        }
    }

    Value variable(std::string_view name) const {
        // The home comes before the variables, and PWD gives Here even if the variables hold one.
        // A name found nowhere is Unknown, not empty, as it may be set where the command runs.
        if (name == "HOME" && !known_.home.empty()) return {Value::Known, known_.home};
        if (name == "PWD") return {Value::Here, {}};
        if (auto it = known_.variables.find(std::string(name)); it != known_.variables.end())
            return {Value::Known, it->second};
        return {};
    }

    void expand(Builder& b, const Value& v) {
        if (v.kind == Value::Known)
            b.add(v.text, true);
        else if (v.kind == Value::Here)
            b.folder_here();
        else
            b.unknown = true;
    }

    void dollar(Builder& b, bool in_quotes) {
        // The order of the cases matters: `$((` must be tested before `$(`, or arithmetic would be
        // read as commands.
        const std::string_view rest = s_.substr(i_);
        if (!in_quotes && rest.starts_with("$'")) {
            size_t j = i_ + 2;
            while (j < s_.size() && s_[j] != '\'') j += s_[j] == '\\' ? 2 : 1;
            // Stepping over an escape by two can land one past the end when the text stops at a
            // backslash.
            j = std::min(j, s_.size());
            b.add(ansi_c(s_.substr(i_ + 2, j - i_ - 2)), true);
            i_ = std::min(j + 1, s_.size());
        } else if (!in_quotes && rest.starts_with("$\"")) {
            i_ += 2;
            double_quoted(b);
        } else if (rest.starts_with("$((")) {
            // Arithmetic: a number no one can tell here.
            i_ += 3;
            // Starts at 2 for the two parentheses of `$((`, so in `$((1+(2)))` the inner pair goes
            // to 3 and back and the last two end the loop.
            for (int depth = 2; i_ < s_.size() && depth > 0; ++i_) {
                if (s_[i_] == '(') ++depth;
                if (s_[i_] == ')') --depth;
            }
            b.unknown = true;
        } else if (rest.starts_with("$[")) {
            // The older arithmetic.
            i_ = std::min(s_.find(']', i_), s_.size());
            if (i_ < s_.size()) ++i_;
            b.unknown = true;
        } else if (rest.starts_with("$(")) {
            i_ += 2;
            if (prints_folder(nested()))
                b.folder_here();
            else
                b.unknown = true;
        } else if (rest.starts_with("${")) {
            i_ += 2;
            braced(b);
        } else if (rest.size() > 1 && name_start(rest[1])) {
            size_t j = i_ + 1;
            while (j < s_.size() && name_char(s_[j])) ++j;
            const std::string_view name = s_.substr(i_ + 1, j - i_ - 1);
            i_ = j;
            expand(b, variable(name));
        } else if (rest.size() > 1 &&
                   std::string_view("@*#?-$!0123456789").find(rest[1]) != std::string_view::npos) {
            // These names are one character long: `$10` is `$1` followed by a plain "0".
            i_ += 2;
            b.unknown = true;
        } else {
            // A "$" that starts no expansion is itself, as in `a$` or `$/`.
            b.add('$', in_quotes);
            ++i_;
        }
    }

    // Past the "}" that closes a `${…}` starting here, its text unread.
    void skip_braced() {
        // Starts at 1 because the opening `${` is already behind i_. With no closing brace it
        // stops at the end of the text.
        for (int depth = 1; i_ < s_.size(); ++i_) {
            if (s_[i_] == '{') ++depth;
            if (s_[i_] == '}' && --depth == 0) {
                ++i_;
                return;
            }
        }
    }

    // The word of a `${name<op>word}`, up to its closing "}".
    Builder braced_word() {
        Builder w;
        const size_t start = i_;
        while (i_ < s_.size() && s_[i_] != '}') {
            if (s_[i_] == '~' && i_ == start) {
                tilde(w, true);
                continue;
            }
            // These would end an ordinary word, but up to the "}" they are text, added as quoted.
            if (std::string_view(" \t\n;&|()<>").find(s_[i_]) != std::string_view::npos) {
                w.add(s_[i_], true);
                ++i_;
                continue;
            }
            part(w, start, true);
        }
        if (i_ < s_.size()) ++i_;
        return w;
    }

    void braced(Builder& b) {
        // `${a:-${a:-…}}` as deep as it goes is read no deeper than this.
        if (braces_ >= kDepth) {
            b.unknown = true;
            skip_braced();
            return;
        }
        ++braces_;
        // The work sits in its own method so that its early returns cannot skip the decrement
        // below.
        braced_expansion(b);
        --braces_;
    }

    void braced_expansion(Builder& b) {
        // `${!x}` and `${#x}` cannot be answered from the value alone here; `${#}` is let through
        // as the parameter named "#".
        if (i_ < s_.size() && (s_[i_] == '!' || (s_[i_] == '#' && !next_is('}')))) {
            b.unknown = true;
            skip_braced();
            return;
        }
        size_t j = i_;
        if (j < s_.size() && name_start(s_[j])) {
            while (j < s_.size() && name_char(s_[j])) ++j;
        } else if (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') {
            while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
        } else if (j < s_.size() &&
                   std::string_view("@*#?-$!").find(s_[j]) != std::string_view::npos) {
            ++j;
        }
        const std::string_view name = s_.substr(i_, j - i_);
        i_ = j;
        // Digits and special parameters are not looked up and stay Unknown.
        const Value v = name.empty() || !name_start(name[0]) ? Value{} : variable(name);
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            expand(b, v);
            return;
        }
        std::string_view op;
        // Two-character operators come first, or `##` would be taken for `#` with a pattern
        // starting in "#".
        for (std::string_view o :
             {":-", ":=", ":?", ":+", "##", "%%", "-", "=", "?", "+", "#", "%"})
            if (s_.substr(i_).starts_with(o)) {
                op = o;
                break;
            }
        // Other forms, such as `${x/a/b}` or `${x:2}`, match no operator.
        if (op.empty()) {
            b.unknown = true;
            skip_braced();
            return;
        }
        i_ += op.size();
        // Read before it is known whether it is needed: this moves i_ past the "}" and records the
        // commands of substitutions inside it.
        const Builder word = braced_word();
        const bool set = v.kind == Value::Here || (v.kind == Value::Known && !v.text.empty());
        const char kind = op.back();
        if (kind == '-' || kind == '=' || kind == '?') {
            // With x not among the known variables, `${x:-/tmp}` gives the value "/tmp" and leaves
            // the word marked unknown.
            if (set) {
                expand(b, v);
            } else {
                // Unknown, it may be set or not: the word stands for what
                // it may be.
                b.unknown = b.unknown || v.kind == Value::Unknown || kind == '?';
                if (kind != '?') b.append(word);
            }
        } else if (kind == '+') {
            // An Unknown variable may be unset, so `${x:+-v}` adds "-v" but marks the word
            // unknown; with x known to be empty it adds nothing.
            if (v.kind == Value::Unknown) b.unknown = true;
            if (set || v.kind == Value::Unknown) b.append(word);
        } else if (v.kind == Value::Known) {
            // The pattern is passed rather than the value, so a quoted `"*"` removes a literal
            // star.
            b.add(removed(v.text, word.pattern, op), true);
            b.unknown = b.unknown || word.unknown;
        } else {
            // The text of the current folder is not known here, so there is nothing to cut from.
            b.unknown = true;
        }
    }

    std::string_view s_;
    const Known& known_;
    Text& out_;
    int depth_;
    // Stays at or below s_.size(), since substr throws beyond it; this is why find results are
    // capped before they are stored.
    size_t i_ = 0;
    int braces_ = 0;
    // Here-documents whose bodies have not been reached. Those still here when the text ends get
    // no entry in the output.
    std::vector<Pending> pending_;
};

}  // namespace

Text read(std::string_view command, const Known& known) {
    Text out;
    Lexer lexer(command, known, out, 0);
    // Not closing, so a stray ")" ends a command and reading goes on.
    lexer.commands(false);
    return out;
}

std::string ansi_c(std::string_view body) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const char c = body[++i];
        uint32_t code = 0;
        // Tells an escape that was understood from one that was not, as code alone cannot: 0 is a
        // real result that ends the text.
        bool coded = false;
        switch (c) {
            case 'a':
                code = '\a', coded = true;
                break;
            case 'b':
                code = '\b', coded = true;
                break;
            case 'e':
            case 'E':
                code = 0x1B, coded = true;
                break;
            case 'f':
                code = '\f', coded = true;
                break;
            case 'n':
                code = '\n', coded = true;
                break;
            case 'r':
                code = '\r', coded = true;
                break;
            case 't':
                code = '\t', coded = true;
                break;
            case 'v':
                code = '\v', coded = true;
                break;
            case '\\':
            case '\'':
            case '"':
            case '?':
                code = static_cast<unsigned char>(c), coded = true;
                break;
            case 'c':
                if (i + 1 < body.size()) {
                    // Keeps the low five bits: `\cA` is 0x41 & 0x1F = 1.
                    code = static_cast<unsigned char>(body[++i]) & 0x1F;
                    coded = true;
                }
                break;
            case 'x':
            case 'u':
            case 'U': {
                const size_t most = c == 'x' ? 2 : c == 'u' ? 4 : 8;
                size_t n = 0;
                // Looks at the next character before taking it, so the first one that is no digit
                // is left for the outer loop. `\x41b` stops after two digits and gives "Ab".
                while (n < most && i + 1 < body.size() && digit_value(body[i + 1], 16) >= 0)
                    code = code * 16 + static_cast<uint32_t>(digit_value(body[++i], 16)), ++n;
                // With no digits at all, `\x` is copied as written below.
                coded = n > 0;
                break;
            }
            default:
                if (digit_value(c, 8) >= 0) {
                    code = static_cast<uint32_t>(digit_value(c, 8));
                    for (int n = 1;
                         n < 3 && i + 1 < body.size() && digit_value(body[i + 1], 8) >= 0; ++n)
                        code = code * 8 + static_cast<uint32_t>(digit_value(body[++i], 8));
                    // Three octal digits can exceed a byte: `\101` is 65, "A", but `\777` is 511
                    // and is cut to 255.
                    code &= 0xFF;
                    coded = true;
                }
        }
        if (!coded) {
            out += '\\';
            out += c;
            continue;
        }
        // bash ends the text at a NUL.
        if (code == 0) return out;
        if (c == 'u' || c == 'U') {
            // Such a code adds nothing, and neither its backslash nor its digits are kept.
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
            utf8(out, code);
        } else {
            // The other escapes give one byte, so `\xc3\xa9` builds a two-byte character from two
            // escapes.
            out += static_cast<char>(code);
        }
    }
    return out;
}

}  // namespace lumvane::assistant::chat::shell_text
