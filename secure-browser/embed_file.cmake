# Writes the bytes of INPUT as a comma-separated list of character literals into OUTPUT, to be
# included inside a char array initialiser.
file(READ "${INPUT}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp" "${_bytes}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
