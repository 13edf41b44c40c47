# cmake -DINPUT=file -DOUTPUT=file.gz -P gzip.cmake
# Best compression and no name or time stamp in the header, so the result
# depends on the content alone.
execute_process(COMMAND gzip -9nc INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "gzip failed on ${INPUT}: ${result}")
endif()
