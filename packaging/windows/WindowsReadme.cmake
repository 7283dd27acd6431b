# README-Windows.txt: the README's Windows section, with Windows line ends, and a note in
# each image folder saying what goes there.
file(READ ${README} text)
string(FIND "${text}" "## Windows\n" begin)
string(SUBSTRING "${text}" ${begin} -1 rest)
string(FIND "${rest}" "\n## " end)
string(SUBSTRING "${rest}" 0 ${end} section)
string(REPLACE "\n" "\r\n" section "${section}\n")
file(WRITE ${TREE}/README-Windows.txt "${section}")
file(WRITE ${TREE}/lib/kestrune/README.txt
     "Put kestrune's images here: dsp.hex and mcu.hex (or give --image).\r\n")
file(WRITE ${TREE}/lib/vexa-upgrader/README.txt
     "Put the main unit's images here: dsp.hex, mcu_new.mot and mcu_old.mot (or give --image).\r\n")
