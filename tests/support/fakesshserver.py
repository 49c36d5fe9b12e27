#!/usr/bin/env python3
"""A hostile SSH server for the tests: on 127.0.0.1 and a free port, it
answers every connection with its version banner and, once the client has
sent its own, an SSH_MSG_DISCONNECT whose description is argv[1]. That is
all a peer needs to have its words shown, before any host key is checked.

Prints the port on the first line of standard output, then serves until it
is killed or its standard input closes."""

import os
import select
import socket
import struct
import sys

SSH_MSG_DISCONNECT = 1
SSH_DISCONNECT_PROTOCOL_ERROR = 2


def ssh_string(data):
    return struct.pack(">I", len(data)) + data


def disconnect_packet(description):
    payload = (bytes([SSH_MSG_DISCONNECT]) + struct.pack(">I", SSH_DISCONNECT_PROTOCOL_ERROR)
               + ssh_string(description) + ssh_string(b""))
    # Unencrypted binary packet: length, padding length, payload, padding of
    # at least 4 bytes, the whole a multiple of 8.
    padding = 8 - (4 + 1 + len(payload)) % 8
    if padding < 4:
        padding += 8
    return (struct.pack(">IB", 1 + len(payload) + padding, padding) + payload
            + os.urandom(padding))


def serve(connection, description):
    connection.settimeout(10)
    try:
        connection.sendall(b"SSH-2.0-FakeServer\r\n")
        received = b""
        while b"\n" not in received and len(received) < 4096:
            chunk = connection.recv(4096)
            if not chunk:
                return
            received += chunk
        # Wait for the client's first packet (its KEXINIT) too: a disconnect
        # that arrives while libssh is still writing that packet makes the
        # write fail, and libssh then reports the failed write in place of
        # the disconnect's words.
        received = received.split(b"\n", 1)[1]
        while len(received) < 4 or len(received) < 4 + struct.unpack(">I", received[:4])[0]:
            if len(received) > 65536:
                break
            chunk = connection.recv(65536)
            if not chunk:
                return
            received += chunk
        connection.sendall(disconnect_packet(description))
        connection.shutdown(socket.SHUT_WR)
        while connection.recv(4096):
            pass
    except OSError:
        pass
    finally:
        connection.close()


def main():
    description = sys.argv[1].encode("utf-8")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    while True:
        ready, _, _ = select.select([listener, sys.stdin], [], [])
        if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
            return
        if listener in ready:
            connection, _ = listener.accept()
            serve(connection, description)


if __name__ == "__main__":
    main()
