# Copies a text file with DOS line ends (CR LF):
#   cmake -DSOURCE=in -DDESTINATION=out -P dos_text.cmake
file(READ ${SOURCE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${DESTINATION} "${text}")
