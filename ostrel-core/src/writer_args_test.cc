// Writers found by their options and operands: sed -i, ln, truncate, shred,
// tar, unzip and patch, through the real grammar.
#include <gtest/gtest.h>

#include "test_util.h"

namespace ostrel_core {
namespace {

using enum Capability;

// sed's -i is found anywhere among its words and by abbreviation (--in), but not inside another
// option's value ('s/-i/x/'). A target that cannot be known ($X) adds ExecDynamic beside
// WriteOutsideRepo, and a credential path adds ReadSecretPath. A lone ln target makes its link in
// the current folder, which is inside, while the target it points to is judged as a write outside.
TEST(WriterArgsTest, SedInPlaceAndLinks) {
  const ClassifyCase cases[] = {
      {"sed -i s/a/b/ ~/.bashrc", {WriteOutsideRepo}},
      {"sed -i.bak s/a/b/ /etc/hosts", {WriteOutsideRepo}},
      {"sed -Ei s/a/b/ /etc/hosts", {WriteOutsideRepo}},
      {"sed s/a/b/ --in /etc/hosts", {WriteOutsideRepo}},  // options anywhere, abbreviated
      {"sed -e s/a/b/ -i /etc/hosts", {WriteOutsideRepo}},
      {"sed -i s/a/b/ $X", {WriteOutsideRepo, ExecDynamic}},
      {"sed -i s/a/b/ ~/.ssh/config", {WriteOutsideRepo, ReadSecretPath}},
      {"ln -sf x ~/.bashrc", {WriteOutsideRepo}},
      {"ln -s a b /etc", {WriteOutsideRepo}},
      {"ln -t /etc a", {WriteOutsideRepo}},
      {"ln -s x ~/.bashrc -S .bak", {WriteOutsideRepo}},  // -S takes a value
      {"ln -s x $X", {WriteOutsideRepo, ExecDynamic}},
      // nothing more than before, or inside
      {"sed -n p file", {}},
      {"sed -e 's/-i/x/' /etc/hosts", {}},
      {"sed -i s/a/b/ src/x.c", {WriteInsideRepo}},
      {"sed -ni -e p src/x.c", {WriteInsideRepo}},
      {"ln -s ../x y", {WriteInsideRepo, WriteOutsideRepo}},       // y points to /p/x
      {"ln -s /etc/passwd", {WriteInsideRepo, WriteOutsideRepo}},  // passwd here, to /etc
  };
  expect_classified(cases);
}

// truncate's -r value is a reference file, not a target, so only ~/.bashrc is written. shred's -u,
// also inside the cluster -zu, adds a delete of the same file to the write.
TEST(WriterArgsTest, TruncateAndShred) {
  const ClassifyCase cases[] = {
      {"truncate -s0 /etc/hosts", {WriteOutsideRepo}},
      {"truncate --size 0 -r /etc/ref ~/.bashrc", {WriteOutsideRepo}},
      {"shred /etc/hosts", {WriteOutsideRepo}},
      {"shred -n 1 -u ~/.ssh/id_rsa", {WriteOutsideRepo, DeleteOutsideRepo, ReadSecretPath}},
      {"shred -zu build/x", {WriteInsideRepo, DeleteInsideRepo}},
      {"truncate -s 0 build/log", {WriteInsideRepo}},
  };
  expect_classified(cases);
}

// The old-style cluster xfC takes its values in word order (f gets x.tar, C gets /etc), and each
// -C is relative to the one before, so build then ../.. leaves the project. Listing (-t) and an
// archive of "-" write nothing. patch with -o writes only the output file, while a file operand
// adds its own write to the inside write of the current folder.
TEST(WriterArgsTest, ArchivesAndPatches) {
  const ClassifyCase cases[] = {
      {"tar -xf x.tar -C /", {WriteOutsideRepo}},
      {"tar xfC x.tar /etc", {WriteOutsideRepo}},  // old-style values in word order
      {"tar -C / -xzf x.tgz", {WriteOutsideRepo}},
      {"tar -xf x.tar -C build -C ../..", {WriteInsideRepo, WriteOutsideRepo}},
      {"tar --extract --dir ~ -f x.tar", {WriteOutsideRepo}},
      {"tar -xf x.tar -C $X", {WriteOutsideRepo, ExecDynamic}},
      {"tar -czf ~/backup.tgz src", {WriteOutsideRepo}},
      {"tar --append --file=/etc/a.tar x", {WriteOutsideRepo}},
      {"unzip x.zip -d /etc", {WriteOutsideRepo}},
      {"unzip -qo -d~ x.zip", {WriteOutsideRepo}},
      {"patch -d /etc -p1 < fix.patch", {WriteOutsideRepo}},
      {"patch -o /etc/hosts a.txt fix.patch", {WriteOutsideRepo}},
      {"patch /etc/hosts fix.patch", {WriteInsideRepo, WriteOutsideRepo}},
      // nothing more than before, or inside
      {"tar -xzf pkg.tgz", {WriteInsideRepo}},
      {"tar -tzf /etc/pkg.tgz", {}},
      {"tar -czf - src", {}},
      {"tar -czf /tmp/src.tgz -C /etc hosts", {WriteInsideRepo}},
      {"unzip pkg.zip", {WriteInsideRepo}},
      {"patch -p1 -i fix.patch", {WriteInsideRepo}},
  };
  expect_classified(cases);
}

}  // namespace
}  // namespace ostrel_core
