# The properties panel (pipes) over a real document fed records, mappings and hub reports from
# the input.
zt_add_fuzzer(propertiespanel propertiespanel_fuzz.cpp document Qt5::Widgets Qt5::Test)
