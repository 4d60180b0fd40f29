# The program's icon at any size, rendered at build time from its one source, packaging/zorvant.svg.

# The sizes a desktop, a task bar or a software centre asks for, each drawn from the source itself.
set(ZORVANT_ICON_SIZES 16 24 32 48 64 128 256)

# Adds the rule that renders the icon as a PNG of size x size pixels at output.
function(zorvant_render_icon output size)
  find_program(ZORVANT_RSVG_CONVERT rsvg-convert REQUIRED)
  set(source "${PROJECT_SOURCE_DIR}/packaging/zorvant.svg")
  get_filename_component(dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND "${ZORVANT_RSVG_CONVERT}" --width ${size} --height ${size} --output "${output}" "${source}"
    DEPENDS "${source}" VERBATIM)
endfunction()
