# Fails when lupdate, run over the sources into a copy of the .ts file TS,
# finds a text without a finished translation there. Run by the build with
# -DLUPDATE= -DTS= -DSOURCE_DIR= -DWORK_DIR= -DSTAMP=.
get_filename_component(_name "${TS}" NAME)
set(_copy "${WORK_DIR}/${_name}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY_FILE "${TS}" "${_copy}")
execute_process(COMMAND "${LUPDATE}" -no-obsolete -locations none "${SOURCE_DIR}/src"
        -ts "${_copy}"
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${_name}: ${_output}")
endif()
# A tr() that lupdate cannot give a context (outside a class, say) is a
# text that no translation file can ever hold.
string(REGEX MATCHALL "[^\n]*tr[(][)] cannot be called without context[^\n]*" _lost "${_output}")
if(_lost)
    string(REPLACE ";" "\n  " _lost "${_lost}")
    message(FATAL_ERROR "lupdate cannot tell whose these texts are, so they cannot be "
        "translated; use the class's tr() or QCoreApplication::translate(\"Context\", ...):\n  "
        "${_lost}")
endif()

file(READ "${_copy}" _content)
# Walked message by message: message texts may hold semicolons and
# brackets, which a CMake list would split or group.
set(_missing "")
set(_start 0)
while(_start GREATER -1)
    string(FIND "${_content}" "<message" _start)
    if(_start EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${_content}" ${_start} -1 _content)
    string(FIND "${_content}" "</message>" _end)
    if(_end EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${_content}" 0 ${_end} _message)
    string(SUBSTRING "${_content}" ${_end} -1 _content)
    string(REGEX MATCH "<translation[^>]*>" _translation "${_message}")
    if(_translation MATCHES "type=\"unfinished\"")
        string(REGEX MATCH "<source>([^<]*)</source>" _source "${_message}")
        string(APPEND _missing "\n  ${CMAKE_MATCH_1}")
    endif()
endwhile()
if(_missing)
    message(FATAL_ERROR "${_name} has no finished translation for these texts:${_missing}\n"
        "Run: cmake --build <build dir> --target tavrin_update_translations, "
        "then translate them in translations/${_name} (see the README).")
endif()
file(TOUCH "${STAMP}")
