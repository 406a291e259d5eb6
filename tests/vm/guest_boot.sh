#!/bin/bash
# Runs in the guest as its first process, from the disk of fresh programs
# mounted on /mnt (guest_init.cpp), before systemd: lays the freshly built
# package's files over the ones installed in the image, so that a new build
# reaches the guest without a new image and systemd loads its units as
# built, makes the package's users as its maintainer scripts do (the
# folders follow at boot from systemd-tmpfiles), and becomes systemd.
mount -t proc proc /proc
cp -a /mnt/package/. /
systemd-sysusers
# This script is read from /mnt as it runs: the disk goes once it ends.
umount --lazy /mnt
umount /proc
exec /sbin/init
