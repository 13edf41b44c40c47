#!/usr/bin/python3
# The simplest status read: the query out, ten bytes in, nothing checked.
import sys, serial
port = serial.Serial(sys.argv[1], 9600, timeout=1)
port.write(b":GetAl#a\\r\\n")
print(port.read(10).hex())
