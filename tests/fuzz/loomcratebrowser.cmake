# The patch browser's own inputs: artwork bytes and HTML titles and excerpts. The units are compiled
# in with Qt alone, so that these targets build without the editor's libraries.
set(ZT_LC_BROWSER ${CMAKE_SOURCE_DIR}/loomcrate/browser)
find_package(Qt5 COMPONENTS Core Gui REQUIRED)
zt_add_fuzzer(loomcratethumbnail loomcratethumbnail_fuzz.cpp Qt5::Gui)
target_sources(fuzz_loomcratethumbnail PRIVATE ${ZT_LC_BROWSER}/loomcrateimages.cpp)
zt_add_fuzzer(loomcratehtml loomcratehtml_fuzz.cpp Qt5::Gui)
target_sources(fuzz_loomcratehtml PRIVATE ${ZT_LC_BROWSER}/htmltoplaintext.cpp)
# The search box's text and the stored sort order.
zt_add_fuzzer(loomcratesearchtext loomcratesearchtext_fuzz.cpp Qt5::Core)
target_sources(fuzz_loomcratesearchtext PRIVATE ${ZT_LC_BROWSER}/loomcratesearch.cpp
    ${CMAKE_SOURCE_DIR}/loomcrate/client/textcodec.cpp ${CMAKE_SOURCE_DIR}/loomcrate/client/queryparams.cpp)
