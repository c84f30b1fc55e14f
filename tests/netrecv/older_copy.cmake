# An older build of Netrecv.exe for the upgrade tests: the same image with
# bytes after it, which Windows does not load, so that the two differ.
#   cmake -DFROM=<exe> -DTO=<exe> -P older_copy.cmake
file(COPY_FILE ${FROM} ${TO})
file(APPEND ${TO} "an older build\n")
