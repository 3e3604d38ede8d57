# Turns a little-endian binary (INPUT) into a comma-separated list of 32-bit words (OUTPUT) for
# inclusion in C++.
file(READ "${INPUT}" hex HEX)
string(REGEX MATCHALL "........" words "${hex}")
set(text "")
foreach(word IN LISTS words)
  string(SUBSTRING "${word}" 0 2 b0)
  string(SUBSTRING "${word}" 2 2 b1)
  string(SUBSTRING "${word}" 4 2 b2)
  string(SUBSTRING "${word}" 6 2 b3)
  string(APPEND text "0x${b3}${b2}${b1}${b0},\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
