# SPDX-License-Identifier: ISC
"""The responder as procd would start it from the shipped config on a
stock OpenWrt: the init script runs under busybox with OpenWrt's applets
only (tests/packaging/openwrt_root.sh), and the command it hands procd is
started as root, as procd starts it. As the package's user it must answer
every datagram of a burst and keep its report, whether no report was there
or one that a run as root left behind."""

import json
import os
import subprocess

from harness import (REPORT, Client, Responder, check, run, sh,
                     wait_report)

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
USER, USER_ID = "zandrel", 64110
BURST = 5


def procd_command():
    """The command of the one instance the init script sends procd."""
    root = "/var/openwrt-root"
    subprocess.run(["sh", os.path.join(SOURCE, "tests", "packaging",
                                       "openwrt_root.sh"), root],
                   check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    for source, target in (("zandrel.init", "etc/init.d/zandrel"),
                           ("zandrel.config", "etc/config/zandrel")):
        sh(f"cp {SOURCE}/packaging/{source} {root}/{target}")
    sh(f"chmod 755 {root}/etc/init.d/zandrel")
    subprocess.run(["chroot", root, "/bin/env", "-i",
                    "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                    "/etc/init.d/zandrel", "start"], check=True)
    with open(f"{root}/tmp/ubus.log") as log:
        call = log.read().split(" ", 3)
    check(call[:3] == ["call", "service", "set"], f"procd got {call}")
    instances = json.loads(call[3])["instances"]
    check(len(instances) == 1, f"instances {instances}")
    return instances["instance1"]["command"]


def package_user():
    """The package's user in this case's passwd and group alone, and /var
    open to all, as OpenWrt's link to /tmp is."""
    for name, line in (("passwd", f"{USER}:x:{USER_ID}:{USER_ID}:{USER}:"
                                  "/var/empty:/bin/false\n"),
                       ("group", f"{USER}:x:{USER_ID}:\n")):
        copy = f"/var/case-{name}"
        with open(f"/etc/{name}") as system, open(copy, "w") as private:
            private.write(system.read() + line)
        sh(f"mount --bind {copy} /etc/{name}")
    os.chmod("/var", 0o1777)


def shipped_config(left_report):
    def case():
        package_user()
        command = procd_command()
        check(command[0] == "/usr/sbin/zandrel" and
              command[-2:] == ["--user", USER], f"command {command}")
        if left_report is not None:
            with open(REPORT, "wb") as report:
                report.write(left_report)
            os.chmod(REPORT, 0o644)
        with Responder(*command[1:]) as responder:
            responder.wait_ready()
            client = Client()
            client.send_burst([bytes([i]) * 16 for i in range(BURST)])
            for i in range(BURST):
                reply = client.receive(3.0)
                check(reply is not None and reply[0] == bytes([i]) * 16,
                      f"datagram {i} of the burst not answered; output "
                      f"{responder.output!r}")
            wait_report([BURST, BURST, BURST * 24, BURST * 24])
            check(responder.process.poll() is None,
                  f"it ended: {responder.output!r}")
            owner = os.stat(REPORT)
            check((owner.st_uid, owner.st_gid) == (USER_ID, USER_ID),
                  f"report owned by {owner.st_uid}:{owner.st_gid}")
    return case


run({
    "the shipped config, no report yet": shipped_config(None),
    "the shipped config, a report that root left": shipped_config(b"old\n"),
}, real_root=True)
