# Prints "file<TAB>line<TAB>function<TAB>text" for every line of code of the files it reads, with
# the function that holds the line: the nearest definition still open above it (lambdas are
# looked through), "(file level)" outside any. Blank lines and line comments are left out; the
# text is the line without its indent. The checks that allow a site by function name read it.
function indent(s) { match(s, /^ */); return RLENGTH }
function balance(s,   t, o, c) {
    t = s; o = gsub(/\(/, "(", t); c = gsub(/\)/, ")", t); return o - c
}
function name_of(s,   t) {
    t = s
    sub(/\(.*/, "", t)
    n = split(t, parts, /[ *&]+/)
    return parts[n]
}
FNR == 1 { depth = 0; pending = ""; pendingDepth = 0 }
{
    line = $0
    if (line ~ /^[ \t]*$/ || line ~ /^[ \t]*(#|\/\/)/) next
    ind = indent(line)
    text = line; sub(/^ +/, "", text)
    fn = "(file level)"
    for (k = depth; k >= 1; --k) if (hind[k] < ind) { fn = hname[k]; break }
    print FILENAME "\t" FNR "\t" fn "\t" text
    # Definitions left by this line.
    while (depth > 0 && (hind[depth] > ind || (hind[depth] == ind && text ~ /^\}/))) --depth
    # A definition: a name and its parameters, then a block; not a statement or a lambda.
    if (pending != "") {
        pendingDepth += balance(text)
        if (pendingDepth <= 0) {
            if (text ~ /\{$/) { hind[++depth] = pendInd; hname[depth] = pending }
            pending = ""
        }
        next
    }
    if (text ~ /^(if|for|while|switch|catch|try|do|else|return|case|\}|\[|:|,|&&|\|\|)/) next
    if (text !~ /^[A-Za-z_~][A-Za-z0-9_:<>, ~*&]*\(/) next
    if (text ~ /^[^(]*=/) next
    b = balance(text)
    if (b > 0) { pending = name_of(text); pendingDepth = b; pendInd = ind; next }
    if (text ~ /\{$/) { hind[++depth] = ind; hname[depth] = name_of(text) }
}
