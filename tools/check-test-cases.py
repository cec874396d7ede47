#!/usr/bin/env python3
"""Checks that the sharded test runs of a build tree ran every test case.

    tools/check-test-cases.py BUILD_DIR [--against CTEST_N_OUTPUT]

After `ctest` has run a tree configured with ZV_TEST_SHARD_SIZE > 0 (as
./build.sh test does), reads the GoogleTest XML report of every shard and
compares the cases they hold with the cases each test executable lists
(--gtest_list_tests): every case must have run in exactly one shard, and
every shard must have written its report. Prints, per executable, how many
cases ran, how many of them skipped (a missing peer) and how many are
disabled.

--against compares with the `ctest -N` output of a tree that registers one
CTest test per case (ZV_TEST_SHARD_SIZE=0, the old way): the cases the
shards ran, under the names CTest gives them, plus the fuzz targets, must be
exactly the names listed there.

Exit status 0 when everything matches, 1 otherwise.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def ctest_tests(build_dir):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir, check=True,
                         capture_output=True, text=True).stdout
    tests = []
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        env = dict(e.split("=", 1) for e in props.get("ENVIRONMENT", []))
        tests.append({"name": t["name"], "command": t.get("command", []), "env": env,
                      "cwd": props.get("WORKING_DIRECTORY", build_dir)})
    return tests


def listed_cases(exe, cwd):
    """The cases of a GoogleTest executable: {raw name: CTest's name}.

    CTest's names are the ones gtest_discover_tests gives (CMake's
    GoogleTestAddTests.cmake): parameter values and types in place of
    their indexes, no DISABLED_ prefix."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("GTEST_")}
    out = subprocess.run([exe, "--gtest_list_tests"], cwd=cwd, env=env, check=True,
                         capture_output=True, text=True).stdout
    cases = {}
    suite = pretty_suite = type_param = None
    for line in out.splitlines():
        if "gtest_main.cc" in line or not line.strip():
            continue
        if not line.startswith("  "):
            suite = re.sub(r"\.( *#.*)?$", "", line)
            if "#" in line:
                pretty_suite = re.sub(r"/.*", "", line)
                type_param = re.sub(r".*/[0-9]+[ .#]+TypeParam = (.*)", r"\1", line)
            else:
                pretty_suite, type_param = suite, None
            pretty_suite = re.sub(r"^DISABLED_", "", pretty_suite)
        else:
            test = line.strip()
            if "#" in test:
                pretty_test = re.sub(r"/[0-9]+[ #]+GetParam\(\) = ", "/", test)
            else:
                pretty_test = re.sub(r" +#.*", "", test)
            pretty_test = re.sub(r"^DISABLED_", "", pretty_test)
            test = re.sub(r" +#.*", "", test)
            pretty = f"{pretty_suite}.{pretty_test}"
            if type_param is not None:
                pretty += f"<{type_param}>"
            cases[f"{suite}.{test}"] = pretty
    return cases


def report_cases(path):
    """{raw name: result} of one shard's XML report."""
    cases = {}
    for case in ET.parse(path).getroot().iter("testcase"):
        name = f'{case.get("classname")}.{case.get("name")}'
        if case.get("status") == "notrun":
            result = "disabled"
        elif case.find("failure") is not None:
            result = "failed"
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            result = "skipped"
        else:
            result = "run"
        cases[name] = result
    return cases


def show(title, names):
    print(f"  {title} ({len(names)}):")
    for n in sorted(names)[:20]:
        print(f"    {n}")
    if len(names) > 20:
        print(f"    ... and {len(names) - 20} more")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--against", help="`ctest -N` output of a tree with one CTest test per case")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)

    tests = ctest_tests(build_dir)
    shards = {}
    for t in tests:
        if "GTEST_TOTAL_SHARDS" in t["env"]:
            shards.setdefault(t["command"][0], []).append(t)
    if not shards:
        print(f"{build_dir}: no sharded test runs (configure with ZV_TEST_SHARD_SIZE > 0)")
        return 1

    ok = True
    ran_pretty = set()
    for exe, runs in sorted(shards.items()):
        cases = listed_cases(exe, runs[0]["cwd"])
        total = {int(r["env"]["GTEST_TOTAL_SHARDS"]) for r in runs}
        indexes = sorted(int(r["env"]["GTEST_SHARD_INDEX"]) for r in runs)
        if len(total) != 1 or indexes != list(range(total.pop())):
            print(f"{exe}: shard indexes {indexes} do not cover every shard once")
            ok = False
        seen = {}
        for r in runs:
            arg = next((a for a in r["command"] if a.startswith("--gtest_output=xml:")), None)
            path = arg.split(":", 1)[1] if arg else None
            if not path or not os.path.exists(path):
                print(f"{r['name']}: no report {path} (did the shard run to its end?)")
                ok = False
                continue
            for name, result in report_cases(path).items():
                if name in seen:
                    print(f"{name}: in two shards ({seen[name][0]} and {r['name']})")
                    ok = False
                seen[name] = (r["name"], result)
        missing = set(cases) - set(seen)
        unknown = set(seen) - set(cases)
        results = [res for _, res in seen.values()]
        print(f"{os.path.basename(exe)}: {len(cases)} cases in {len(runs)} shards; "
              f"{results.count('run')} passed, {results.count('failed')} failed, "
              f"{results.count('skipped')} skipped, "
              f"{results.count('disabled')} disabled")
        if missing or unknown:
            ok = False
            if missing:
                show("listed but in no shard's report", missing)
            if unknown:
                show("in a report but not listed", unknown)
        ran_pretty.update(cases[n] for n in seen if n in cases)

    if args.against:
        with open(args.against) as f:
            before = {m.group(1) for m in (re.match(r"\s*Test +#\d+: (.*)$", line.rstrip("\n")) for line in f) if m}
        now = ran_pretty | {t["name"] for t in tests if "GTEST_TOTAL_SHARDS" not in t["env"]}
        print(f"against {args.against}: {len(before)} CTest tests before, {len(now)} case and fuzz names now")
        if before != now:
            ok = False
            show("before but not now", before - now)
            show("now but not before", now - before)
    print("every case ran in exactly one shard" if ok else "MISMATCH")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
