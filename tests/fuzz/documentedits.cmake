# Random edits, undos and redos of the preset document (tests/support/editstress), its choices
# taken from the input; the engine stress's library gives the choice sources.
add_library(zt_edit_stress_fuzz STATIC ${CMAKE_SOURCE_DIR}/tests/support/editstress/editstress.cpp)
target_link_libraries(zt_edit_stress_fuzz PUBLIC document zt_engine_stress_fuzz Qt5::Widgets)
zt_add_fuzzer(documentedits documentedits_fuzz.cpp zt_edit_stress_fuzz Qt5::Test)
