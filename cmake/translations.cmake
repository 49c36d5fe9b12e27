# The program's translations: translations/tavrin_<language>.ts, kept in the
# source tree, compiled with lrelease into build/translations/, where the
# program finds them beside itself, and installed with it.
#
# A check runs lupdate over the sources into a copy of every .ts file on
# each build where a source changed, and fails the build when a text that
# is translated with tr() or in a form has no finished translation. After
# adding or changing texts, update the files in the source tree with
#   cmake --build build --target tavrin_update_translations
# and translate what lupdate marked unfinished (Qt Linguist, or by hand).
get_target_property(_tavrin_qmake Qt5::qmake IMPORTED_LOCATION)
get_filename_component(_tavrin_qt_bin "${_tavrin_qmake}" DIRECTORY)
find_program(TAVRIN_LUPDATE NAMES lupdate-qt5 lupdate HINTS "${_tavrin_qt_bin}" NO_DEFAULT_PATH)
find_program(TAVRIN_LUPDATE NAMES lupdate-qt5 lupdate)
find_program(TAVRIN_LRELEASE NAMES lrelease-qt5 lrelease HINTS "${_tavrin_qt_bin}" NO_DEFAULT_PATH)
find_program(TAVRIN_LRELEASE NAMES lrelease-qt5 lrelease)
if(NOT TAVRIN_LUPDATE OR NOT TAVRIN_LRELEASE)
    message(FATAL_ERROR "lupdate and lrelease are needed (Debian: qttools5-dev-tools)")
endif()

file(GLOB TAVRIN_TS_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/translations/tavrin_*.ts")
file(GLOB_RECURSE TAVRIN_TRANSLATED_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/*.cpp" "${CMAKE_SOURCE_DIR}/src/*.h" "${CMAKE_SOURCE_DIR}/src/*.ui")
set(TAVRIN_TRANSLATIONS_DIR "${CMAKE_BINARY_DIR}/translations")

set(_tavrin_qm_files)
set(_tavrin_check_stamps)
foreach(_ts ${TAVRIN_TS_FILES})
    get_filename_component(_name "${_ts}" NAME_WE)
    set(_qm "${TAVRIN_TRANSLATIONS_DIR}/${_name}.qm")
    add_custom_command(OUTPUT "${_qm}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${TAVRIN_TRANSLATIONS_DIR}"
        COMMAND "${TAVRIN_LRELEASE}" -silent "${_ts}" -qm "${_qm}"
        DEPENDS "${_ts}"
        COMMENT "Compiling the translation ${_name}"
        VERBATIM)
    list(APPEND _tavrin_qm_files "${_qm}")

    set(_stamp "${CMAKE_BINARY_DIR}/translation-check/${_name}.checked")
    add_custom_command(OUTPUT "${_stamp}"
        COMMAND "${CMAKE_COMMAND}" -DLUPDATE=${TAVRIN_LUPDATE} -DTS=${_ts}
            -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/translation-check
            -DSTAMP=${_stamp} -P "${CMAKE_SOURCE_DIR}/cmake/checktranslation.cmake"
        DEPENDS "${_ts}" ${TAVRIN_TRANSLATED_SOURCES} "${CMAKE_SOURCE_DIR}/cmake/checktranslation.cmake"
        COMMENT "Checking that every text has a translation in ${_name}.ts"
        VERBATIM)
    list(APPEND _tavrin_check_stamps "${_stamp}")
endforeach()

set(TAVRIN_QM_FILES ${_tavrin_qm_files})
add_custom_target(tavrin_translations ALL DEPENDS ${_tavrin_qm_files} ${_tavrin_check_stamps})
add_custom_target(tavrin_update_translations
    COMMAND "${TAVRIN_LUPDATE}" -silent -no-obsolete -locations none "${CMAKE_SOURCE_DIR}/src"
        -ts ${TAVRIN_TS_FILES}
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    COMMENT "Updating the translation files in translations/"
    VERBATIM)
