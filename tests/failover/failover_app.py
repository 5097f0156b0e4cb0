#!/usr/bin/python3
"""The application side of tests/failover/failover.sh: one process, pooled connections."""
import os
import subprocess
import sys

import pyodbc

pyodbc.pooling = False  # the driver's own pool is what is tested
connect_string = os.environ["QUILL_FAILOVER_CONNECT"]
primary, standby = (int(p) for p in os.environ["QUILL_FAILOVER_PORTS"].split())


def server_port_and_role():
    conn = pyodbc.connect(connect_string, autocommit=True)
    row = conn.execute("SELECT inet_server_port(), pg_is_in_recovery()").fetchone()
    conn.execute("CREATE TABLE IF NOT EXISTS failover_probe (id int)")
    conn.execute("INSERT INTO failover_probe VALUES (1)")
    conn.close()  # given back to the driver's pool
    return int(row[0]), bool(row[1])


port, in_recovery = server_port_and_role()
assert (port, in_recovery) == (primary, False), (port, in_recovery)
port, in_recovery = server_port_and_role()  # the pooled connection, still the primary
assert (port, in_recovery) == (primary, False), (port, in_recovery)

subprocess.run([os.environ["QUILL_FAILOVER_SWITCH"]], check=True, timeout=90)

# The pooled connection to the stopped primary is not handed out: the reconnect reaches the
# promoted standby and writes there.
for _ in range(3):
    port, in_recovery = server_port_and_role()
    assert (port, in_recovery) == (standby, False), (port, in_recovery)
print("reconnected to the promoted standby on port %d" % standby)
