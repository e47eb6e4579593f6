# Writes an assembler file that includes each data file's bytes (.incbin) and a
# C++ file with the table of names, so the tables cost no parsing at build time.
string(REPLACE "|" ";" FILES "${FILES}")
set(asm "")
set(decls "")
set(rows "")
set(i 0)
foreach(f ${FILES})
  get_filename_component(name ${f} NAME)
  string(APPEND asm "  .section .rodata\n  .global orvelle_data_${i}\n  .global orvelle_data_${i}_end\n  .balign 16\norvelle_data_${i}:\n  .incbin \"${f}\"\norvelle_data_${i}_end:\n  .byte 0\n")
  string(APPEND decls "extern const char orvelle_data_${i}[];\nextern const char orvelle_data_${i}_end[];\n")
  string(APPEND rows "  {\"${name}\", orvelle_data_${i}, orvelle_data_${i}_end},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND asm "  .section .note.GNU-stack,\"\",@progbits\n")
file(WRITE ${OUT_ASM} "${asm}")
file(WRITE ${OUT_CPP} "// Generated: the files of data/ linked into the engine.
#include \"core/base/data.h\"
extern \"C\" {
${decls}}
namespace orvelle::data::detail {
const EmbeddedFile FILES[] = {
${rows}  {nullptr, nullptr, nullptr},
};
}
")
