# The drag payload decoders (pipes, mappings, comment) and a drop of what they decode.
zt_add_fuzzer(dragpayloads dragpayloads_fuzz.cpp document Qt5::Widgets)
