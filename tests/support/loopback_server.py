"""The accept loop the scripted test servers share: a socket on 127.0.0.1 at
a free port, the port printed on the first line of stdout, one thread a
connection, and an exit once the test closes our stdin."""
import os
import socket
import sys
import threading


def serve_forever(serve, backlog=16):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(backlog)
    print(server.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
