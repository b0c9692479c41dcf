zt_add_fuzzer(editorpipe editorpipe_fuzz.cpp pipes)
