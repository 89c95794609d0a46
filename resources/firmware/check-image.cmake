# cmake -DMVPK=<mvpk> -DIMAGE=<file.mvpk> -DSTAMP=<file> -P check-image.cmake
#
# Run by the build for every image of MV_FIRMWARE_DIR. An image that every
# update would refuse must not be carried: the catalogue would leave it out
# without a word, and the build would ship without the firmware it was meant
# to carry. So the build stops here, naming the file and what is wrong.
execute_process(COMMAND ${MVPK} inspect ${IMAGE}
                OUTPUT_VARIABLE report ERROR_VARIABLE problem RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    string(REGEX MATCH "verdict: [^\n]*" verdict "${report}")
    string(REGEX REPLACE "^verdict: " "" verdict "${verdict}")
    string(STRIP "${verdict}${problem}" reason)
    message(FATAL_ERROR "MV_FIRMWARE_DIR: ${IMAGE} cannot be carried: ${reason}")
endif()
file(TOUCH ${STAMP})
