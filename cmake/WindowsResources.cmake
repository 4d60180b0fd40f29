# Windows resources, compiled by windres in code page 932: the string table every program reads its
# messages from, and a program's icon, version block and manifest.
find_program(ZORVANT_ICONV iconv REQUIRED)
find_program(ZORVANT_CONVERT convert REQUIRED)

# Writes the UTF-8 text to output in code page 932; the file is touched only when its bytes change.
function(zorvant_write_cp932 output text)
  file(WRITE "${output}.utf8" "${text}")
  execute_process(COMMAND "${ZORVANT_ICONV}" -f UTF-8 -t CP932 "${output}.utf8"
                  OUTPUT_FILE "${output}.new" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${output}: a text has a character that code page 932 lacks")
  endif()
  file(COPY_FILE "${output}.new" "${output}" ONLY_IF_DIFFERENT)
endfunction()

# The string table from rtl/ResStringTable.def, the same entries the POSIX build compiles in.
function(zorvant_string_table_rc output)
  set(table "${PROJECT_SOURCE_DIR}/rtl/ResStringTable.def")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  file(STRINGS "${table}" entries ENCODING UTF-8 REGEX "^RES_STRING")
  set(rc "// Generated from rtl/ResStringTable.def at configure time; code page 932.\n")
  string(APPEND rc "#pragma code_page(932)\nLANGUAGE 0x11, 0x01\nSTRINGTABLE\nBEGIN\n")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^RES_STRING\\(([A-Za-z]+), ([0-9]+), \"([^\"\\\\]*)\"\\)$")
      message(FATAL_ERROR "${table}: cannot read the entry ${entry}")
    endif()
    string(APPEND rc "  ${CMAKE_MATCH_2}, \"${CMAKE_MATCH_3}\"\n")
  endforeach()
  string(APPEND rc "END\n")
  zorvant_write_cp932("${output}" "${rc}")
  # A trail byte 0x5C would read as an escape in the .rc string; none of the texts has one.
  file(READ "${output}" bytes HEX)
  string(LENGTH "${bytes}" length)
  math(EXPR last "${length} - 2")
  foreach(at RANGE 0 ${last} 2)
    string(SUBSTRING "${bytes}" ${at} 2 byte)
    if(byte STREQUAL "5c")
      message(FATAL_ERROR "${output}: a text holds the byte 0x5C, which windres would read as an escape")
    endif()
  endforeach()
endfunction()

# Gives the program target its icon MAINICON (the icon rendered at 32x32, in 16 colours with its mask),
# its version block (Japanese, code page 932) and, when MANIFEST is given, that application manifest.
function(zorvant_program_resources target)
  cmake_parse_arguments(arg "" "DESCRIPTION;MANIFEST" "" ${ARGN})
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources")
  set(icon "${dir}/zorvant.ico")
  set(picture "${dir}/zorvant-32.png")
  zorvant_render_icon("${picture}" 32)
  add_custom_command(OUTPUT "${icon}"
    # Each pixel either shows or not (the icon's mask), so its edges' partial cover is cut at a half.
    COMMAND "${ZORVANT_CONVERT}" "${picture}" -channel A -threshold 50% +channel -type PaletteAlpha
            -colors 16 -depth 4 "${icon}"
    DEPENDS "${picture}" VERBATIM)
  string(REPLACE "." "," version_words "${PROJECT_VERSION}")
  set(rc "// Generated at configure time for ${target}; code page 932.\n#pragma code_page(932)\n")
  string(APPEND rc "#include <winver.h>\n#include <winuser.h>\n")
  string(APPEND rc "LANGUAGE 0x11, 0x01\nMAINICON ICON \"${icon}\"\n")
  if(arg_MANIFEST)
    string(APPEND rc "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${arg_MANIFEST}\"\n")
  endif()
  string(APPEND rc "VS_VERSION_INFO VERSIONINFO\n"
    "FILEVERSION ${version_words}\nPRODUCTVERSION ${version_words}\n"
    "FILEFLAGSMASK VS_FFI_FILEFLAGSMASK\nFILEFLAGS 0\nFILEOS VOS_NT_WINDOWS32\nFILETYPE VFT_APP\nFILESUBTYPE 0\n"
    "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"041103A4\"\n    BEGIN\n"
    "      VALUE \"FileDescription\", \"${arg_DESCRIPTION}\"\n"
    "      VALUE \"FileVersion\", \"${PROJECT_VERSION}\"\n"
    "      VALUE \"InternalName\", \"${target}\"\n"
    "      VALUE \"OriginalFilename\", \"${target}.exe\"\n"
    "      VALUE \"ProductName\", \"ZORVANTディレクトリプログラム\"\n"
    "      VALUE \"ProductVersion\", \"${PROJECT_VERSION}\"\n"
    "    END\n  END\n"
    "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x0411, 932\n  END\n"
    "END\n")
  zorvant_write_cp932("${dir}/${target}.rc" "${rc}")
  set_source_files_properties("${dir}/${target}.rc" PROPERTIES OBJECT_DEPENDS "${icon};${arg_MANIFEST}")
  target_sources(${target} PRIVATE "${dir}/${target}.rc")
endfunction()
