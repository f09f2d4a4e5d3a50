# SPDX-License-Identifier: ISC
"""--wait: an interface or local address that is not there at the start is
waited for, on the kernel's link and address messages and without spinning,
and the socket is bound as soon as it comes; an address that is there and
still cannot be bound ends the start as without --wait. A device made again
under the running responder leaves it deaf on the old index: the package's
hotplug script sets the service again, and procd, seeing the netdev's new
index, starts the instance again on the new device."""

import json
import os
import socket
import subprocess
import time

from harness import (BINARY, SLOW, Client, Responder, check, run,
                     schedstat_ns, sh)

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
ROOT = "/var/openwrt-root"
VETH = "ip link add zveth0 type veth peer name zveth1 && " \
       "ip address add 192.0.2.1/24 dev zveth0 && " \
       "ip link set zveth0 up && ip link set zveth1 up"


def waits_then_binds(arguments, waiting_line, make_it):
    def case():
        responder = Responder(*arguments, "--wait")
        check(responder.read_output(waiting_line, 3.0),
              f"no {waiting_line!r}; output {responder.output!r}")
        before = schedstat_ns(responder.process.pid)
        time.sleep(1.0)
        spent = schedstat_ns(responder.process.pid) - before
        check(responder.process.poll() is None,
              f"it ended while waiting: {responder.output!r}")
        check(spent < 20_000_000, f"{spent} ns of CPU in a second of waiting")
        making = time.monotonic()
        sh(make_it)
        # Measured from when the device is there: on a busy machine the
        # commands that make it can take seconds, as the kernel's network
        # lock is shared with every namespace's set-up and tear-down.
        made = time.monotonic()
        responder.wait_ready()
        waited = time.monotonic() - made
        # Woken by the kernel's message, not by a later retry. An
        # emulator takes its time to run the responder's start.
        limit = 5.0 if SLOW else 1.0
        check(waited < limit, f"bound {waited:.2f} s after it came, "
              f"which took {made - making:.2f} s")
        client = Client("0.0.0.0")
        check(client.echo(b"late", to=("192.0.2.1", 7)) == b"late",
              "reply differs")
        responder.stop()
    return case


def present_but_unbindable():
    taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    taken.bind(("127.0.0.1", 7))
    responder = Responder("--local", "127.0.0.1", "--wait")
    status = responder.wait_exit(5)
    check(status == 1, f"status {status}")
    check(responder.output == BINARY.encode() +
          b": cannot bind port number 7 \n", f"output {responder.output!r}")
    taken.close()


def openwrt(*command):
    return subprocess.run(["chroot", ROOT, "/bin/env", "-i",
                           "PATH=/usr/sbin:/usr/bin:/sbin:/bin", *command],
                          check=True, capture_output=True, text=True)


def service_sets():
    """Each "service set" the scripts sent procd, oldest first."""
    with open(f"{ROOT}/tmp/ubus.log") as log:
        return [json.loads(line.split(" ", 3)[3]) for line in log
                if line.startswith("call service set ")]


def remade_device():
    subprocess.run(["sh", os.path.join(SOURCE, "tests", "packaging",
                                       "openwrt_root.sh"), ROOT],
                   check=True, stdout=subprocess.DEVNULL)
    os.makedirs(f"{ROOT}/etc/hotplug.d/net")
    for source, target in (("zandrel.init", "etc/init.d/zandrel"),
                           ("zandrel.hotplug",
                            "etc/hotplug.d/net/50-zandrel")):
        sh(f"cp {SOURCE}/packaging/{source} {ROOT}/{target}")
    sh(f"chmod 755 {ROOT}/etc/init.d/zandrel")
    with open(f"{ROOT}/etc/config/zandrel", "w") as config:
        config.write("config zandrel 'main'\n\toption interface 'zveth0'\n")
    openwrt("/etc/init.d/zandrel", "enable")
    openwrt("/etc/init.d/zandrel", "start")
    instance = service_sets()[-1]["instances"]["instance1"]
    check(instance["netdev"] == ["zveth0"], f"instance {instance}")
    # procd records the index the device has when it starts the instance:
    # none yet, and the responder waits for it.
    started_on = 0
    responder = Responder(*instance["command"][1:])
    check(responder.read_output(b"waiting for zveth0", 3.0),
          f"output {responder.output!r}")
    sh(VETH)
    responder.wait_ready()
    client = Client("0.0.0.0")
    to = ("192.0.2.1", 7)
    check(client.echo(b"first", to=to) == b"first", "reply differs")

    sh("ip link del zveth0 && " + VETH)
    client.send(b"deaf", to=to)
    check(client.receive(2.0) is None, "the old index still answered")
    # hotplug-call sources each script of hotplug.d/net with the event.
    hotplug = ". /etc/hotplug.d/net/50-zandrel"
    calls = len(service_sets())
    openwrt("ACTION=add", "INTERFACE=zveth1", "/bin/sh", "-c", hotplug)
    check(len(service_sets()) == calls, "another device set the service")
    openwrt("ACTION=add", "INTERFACE=zveth0", "/bin/sh", "-c", hotplug)
    sets = service_sets()
    check(len(sets) == calls + 1, "the device's return set nothing")
    check(sets[-1]["instances"]["instance1"] == instance,
          f"another instance: {sets[-1]}")
    # procd's comparison: the same command with a netdev whose index changed
    # restarts the instance.
    check(socket.if_nametoindex("zveth0") != started_on, "same index")
    responder.stop()
    with Responder(*sets[-1]["instances"]["instance1"]["command"][1:]) \
            as again:
        again.wait_ready()
        check(client.echo(b"again", to=to) == b"again", "reply differs")


run({
    "a late interface is bound when it comes":
        waits_then_binds(["--interface", "zveth0"],
                         b"waiting for zveth0\n", VETH),
    "a late local address is bound when it comes":
        waits_then_binds(["--local", "192.0.2.1"],
                         b"waiting for its local address\n", VETH),
    "a late address on its interface is bound when it comes":
        waits_then_binds(["--interface", "zveth0", "--local", "192.0.2.1"],
                         b"waiting for zveth0\n", VETH),
    "an address there but not to be bound fails as before":
        present_but_unbindable,
    "a device made again is followed through hotplug and procd":
        remade_device,
})
