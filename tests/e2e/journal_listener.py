"""Stands in for the journal: in a mount namespace of its own, with a
tmpfs over /run, binds the journal's socket, runs the program given on
the command line and prints, as JSON, every entry it sent, each field's
value as its exact bytes in base64 (the native protocol's text and
binary forms both read)."""

import base64
import json
import os
import socket
import subprocess
import sys
import threading

SOCKET = "/run/systemd/journal/socket"


def fields_of(datagram):
    fields, at = {}, 0
    while at < len(datagram):
        end = datagram.index(b"\n", at)
        line = datagram[at:end]
        if b"=" in line:
            name, value = line.split(b"=", 1)
            at = end + 1
        else:
            name = line
            length = int.from_bytes(datagram[end + 1:end + 9], "little")
            value = datagram[end + 9:end + 9 + length]
            at = end + 9 + length + 1
        fields[name.decode()] = base64.b64encode(value).decode()
    return fields


def read_until_closed(listener, datagrams):
    while True:
        datagram = listener.recv(1 << 22)
        if not datagram:
            return
        datagrams.append(datagram)


def main():
    subprocess.run(["mount", "-t", "tmpfs", "voskarin-journal", "/run"], check=True)
    os.makedirs(os.path.dirname(SOCKET))
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    listener.bind(SOCKET)
    os.chmod(SOCKET, 0o666)
    datagrams = []
    # Read as they come, so that a full queue never holds the program up.
    reader = threading.Thread(target=read_until_closed, args=(listener, datagrams))
    reader.start()
    program = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output, errors = program.communicate()
    # Every datagram the program sent is in the socket once it ended; an
    # empty one of the listener's own, sent last, is read last.
    sender = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sender.sendto(b"", SOCKET)
    reader.join()
    entries = [fields_of(datagram) for datagram in datagrams]
    json.dump({"status": program.returncode, "stdout": base64.b64encode(output).decode(),
               "stderr": base64.b64encode(errors).decode(), "entries": entries}, sys.stdout)


if __name__ == "__main__":
    main()
