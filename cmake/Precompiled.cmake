# Precompiled headers: the Qt and standard headers nearly every file of a target includes
# are parsed once for the target instead of once per file, which roughly halves the time a
# fresh build takes. Targets of one kind share one header (REUSE_FROM), which needs the
# same compile flags and the same definitions wherever Qt's headers test them: the logic
# library's serves kijun-cli, the fuzz target bodies and the benchmarks, the test support
# library's the logic tests, and the first GUI test's the other GUI tests.
# -Winvalid-pch (CMake adds it) turns a header that cannot be used into a warning, and with
# KIJUN_WERROR into an error, so a mismatch never goes unseen.
#
# ccache caches these compiles only with
#   sloppiness = pch_defines,time_macros,include_file_mtime,include_file_ctime
# in its configuration; without it every compile runs, as it would without ccache.
option(KIJUN_PCH "Precompile the Qt headers shared by the files of a target" ON)

set(KIJUN_PCH_CORE
    <QByteArray> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject> <QPointer>
    <QRegularExpression> <QSaveFile> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVector>
    <algorithm> <array> <functional> <memory> <optional>)
set(KIJUN_PCH_NETWORK <QHostAddress> <QNetworkReply> <QNetworkRequest>)
set(KIJUN_PCH_WIDGETS
    <QApplication> <QDialog> <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QPushButton> <QTabWidget>
    <QVBoxLayout> <QWidget>)
set(KIJUN_PCH_TEST <QElapsedTimer> <QProcess> <QSignalSpy> <QStandardPaths> <QTemporaryDir> <QTest>)

# kijun_precompile(TARGET HEADERS...): the target precompiles the headers.
# kijun_precompile(TARGET FROM HOST): the target uses HOST's precompiled header.
function(kijun_precompile target)
    if(NOT KIJUN_PCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "FROM" "" ${ARGN})
    if(ARG_FROM)
        target_precompile_headers(${target} REUSE_FROM ${ARG_FROM})
        # An executable's collected moc file is empty or nearly so (tests include their
        # own moc code): loading the header would cost more than it saves.
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp"
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    else()
        target_precompile_headers(${target} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
    endif()
endfunction()
