// Times the same poll response from text to records with our reader and with masterchat, a public
// JavaScript library for YouTube live chat, in one run on one machine, and prints the ratio.
//
//   node masterchat.js <masterchat module folder> <response file> <bench_youtubechat program>
//
// masterchat turns an answer of the live-chat endpoint into its records inside Masterchat.fetch: the HTTP
// helper returns the decoded body, and fetch walks it (its continuation, then every action into a record).
// Here the instance's own HTTP helper is replaced by JSON.parse of the text, so what is timed is exactly
// JSON.parse plus its walk, as ours is timed from the bytes of the body to the paid-message records.
// The rounds alternate between the two, so a change in the machine's load falls on both.
"use strict";

const { spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");

const [moduleDir, responseFile, ourProgram] = process.argv.slice(2);
if (!moduleDir || !responseFile || !ourProgram) {
  console.error("usage: node masterchat.js <masterchat module folder> <response file> <bench_youtubechat>");
  process.exit(2);
}

const Rounds = 5;
const RoundSeconds = 0.5;

const { Masterchat } = require(moduleDir);
const text = fs.readFileSync(responseFile, "utf8");
const version = JSON.parse(fs.readFileSync(moduleDir + "/package.json", "utf8")).version;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const chat = new Masterchat("abcDEF12345", "UCabcdefghijklmnopqrstuv", { mode: "live" });
chat.post = async () => JSON.parse(text);

async function peerRecords() {
  const result = await chat.fetch("token");
  return result.actions.length;
}

// Microseconds per call of `work` over a batch of about RoundSeconds.
async function timeBatch(work, calls) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i++) await work();
  return Number(process.hrtime.bigint() - start) / 1000 / calls;
}

function ourRound() {
  const run = spawnSync(ourProgram, [
    "--benchmark_filter=^readChatResponse207KB/",
    `--benchmark_min_time=${RoundSeconds}`,
    "--benchmark_format=json",
  ], { encoding: "utf8", env: { ...process.env, QT_QPA_PLATFORM: "offscreen" } });
  if (run.status !== 0) {
    console.error(run.stderr);
    throw new Error(`${ourProgram} failed`);
  }
  const benchmark = JSON.parse(run.stdout).benchmarks[0];
  if (benchmark.error_occurred) throw new Error(benchmark.error_message);
  const scale = { ns: 0.001, us: 1, ms: 1000, s: 1e6 }[benchmark.time_unit];
  return benchmark.real_time * scale;
}

(async () => {
  const records = await peerRecords();
  // Warm-up: let V8 compile the hot paths before anything is timed, and size a batch.
  const probe = await timeBatch(peerRecords, 200);
  const calls = Math.max(10, Math.round((RoundSeconds * 1e6) / probe));
  await timeBatch(peerRecords, calls);

  const ours = [];
  const peer = [];
  const parseOnly = [];
  const load = os.loadavg()[0];
  for (let round = 0; round < Rounds; round++) {
    ours.push(ourRound());
    peer.push(await timeBatch(peerRecords, calls));
    parseOnly.push(await timeBatch(async () => JSON.parse(text), calls));
  }

  const oursMedian = median(ours);
  const peerMedian = median(peer);
  const parseMedian = median(parseOnly);
  const kb = Math.round(Buffer.byteLength(text) / 1000);
  console.log(`${kb} KB poll response from text to records, median of ${Rounds} alternating rounds of ` +
    `${RoundSeconds} s, load average ${load.toFixed(2)} at the start (${os.cpus().length} cores)`);
  console.log(`  ours (readChatResponse):          ${oursMedian.toFixed(0).padStart(6)} us`);
  console.log(`  masterchat ${version} (Node ${process.version}): ${peerMedian.toFixed(0).padStart(6)} us ` +
    `(JSON.parse ${parseMedian.toFixed(0)} us, its walk ${(peerMedian - parseMedian).toFixed(0)} us, ` +
    `${records} records)`);
  const ratio = peerMedian / oursMedian;
  console.log(ratio >= 1 ? `  ratio: ours is ${ratio.toFixed(2)}x faster than masterchat`
                         : `  ratio: ours is ${(1 / ratio).toFixed(2)}x slower than masterchat`);
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
