# SPDX-License-Identifier: MIT
# Doxygen's INPUT_FILTER for the public headers: the API comments are written
# as plain // comments, and this turns them into Doxygen's, line for line, so
# that warnings name the header's own line numbers:
# - the comment block after the SPDX line becomes the file's description, and
#   the class or struct named after the file, if nothing documents it directly,
#   gets the same text (a header opens with its class's contract);
# - a // block directly above a declaration documents it (///); a block
#   followed by an empty line stays a plain comment; above a declaration
#   directly followed by its other half, a getter's setter or the other way
#   round (Text and SetText, setLiveOutput and isLiveOutput) or an overload of
#   the same name, it documents both;
# - a trailing "// ..." after a member or enumerator documents it (///<);
# - special members that are only deleted or defaulted are left out of the
#   reference: they say nothing the language does not; so are using-declarations
#   of a base's members, which the base documents.
# Usage (Doxygen calls it so): awk -f doxygen-filter.awk HEADER
function flush_block(documents,    i, text) {
    for (i = 1; i <= held; i++) {
        text = block[i]
        if (documents) {
            sub(/\/\//, "///", text)
        }
        print text
    }
    held = 0
}
# The name a line declares as a function, or "".
function declared(code,    head) {
    if (code !~ /\(/) {
        return ""
    }
    head = substr(code, 1, index(code, "(") - 1)
    if (!match(head, /~?[A-Za-z_][A-Za-z0-9_]*$/)) {
        return ""
    }
    return substr(head, RSTART, RLENGTH)
}
# Whether two declared names are halves of one thing: overloads, or a
# property's getter and setter.
function halves(a, b,    x, y) {
    if (a == "" || b == "") {
        return 0
    }
    if (a == b) {
        return 1
    }
    x = tolower(a)
    y = tolower(b)
    sub(/^(set|is)/, "", x)
    sub(/^(set|is)/, "", y)
    return x == y && (tolower(a) ~ /^set/ || tolower(b) ~ /^set/)
}
function plain(code) {
    if (code ~ /=[ \t]*(delete|default)[ \t]*;/ || code ~ /^[ \t]*using [A-Za-z_:]+::[A-Za-z_]+;/) {
        return "/** \\cond */ " code " /** \\endcond */"
    }
    if (code ~ /[;,{][ \t]+\/\/[^\/]/) {
        sub(/[ \t]+\/\/ ?/, "  ///< ", code)
    }
    return code
}
function code_line(code,    documented, name, next_line) {
    documented = held > 0 && code !~ /^[ \t]*$/ && code !~ /^[ \t]*#/
    if (held > 0) {
        flush_block(documented)
    }
    if (described && !documented && prev !~ /^[ \t]*\/\// &&
        code ~ ("^(class|struct) " file "([ \t{:]|$)") && code !~ /;[ \t]*$/) {
        print "/** \\copydoc " file ".h */ " code
        prev = code
        return
    }
    name = declared(code)
    if (documented && name != "" && (getline next_line) > 0) {
        if (halves(name, declared(next_line))) {
            print "/** @{ */ " plain(code)
            print plain(next_line) " /** @} */"
            prev = next_line
            return
        }
        print plain(code)
        prev = code
        other_line(next_line)
        return
    }
    print plain(code)
    prev = code
}
function other_line(text) {
    if (text ~ /^[ \t]*\/\//) {
        block[++held] = text
        return
    }
    code_line(text)
}
BEGIN {
    file = ARGV[1]
    sub(/.*\//, "", file)
    sub(/\.h$/, "", file)
    held = 0
    leading = 1     # still in the file's opening comment
    described = 0   # the file has an opening comment
}
NR == 1 && /^\/\/ SPDX-License-Identifier:/ {
    # Its place is taken by the \file command, so lines keep their numbers.
    opening = $0
    next
}
leading && /^\/\// {
    if (!described) {
        print "/// \\file"
        described = 1
    }
    text = $0
    sub(/^\/\//, "///", text)
    print text
    next
}
leading {
    leading = 0
    if (!described && opening != "") {
        print ""
    }
}
{
    other_line($0)
}
END {
    if (held > 0) {
        flush_block(0)
    }
}
