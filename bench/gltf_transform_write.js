// The peer side of bench/gltf_vs_gltf_transform.sh: glTF-Transform's NodeIO
// writing the documents that our writer wrote. Every .gltf file under INPUT
// is read into memory once; then, REPS times, OUTPUT is emptied and every
// document is written to the same relative path below it. Each repetition is
// timed in this process, folder creation included, as ours is.
// TN_PEER_FORM chooses the form of what is written:
//   embedded (default)  one self-contained file per document, as ours: the
//                       document serialised by NodeIO.writeJSON, its buffer
//                       put in as a Base64 "data:" URI, and the JSON written
//                       compact (no white space) in one file
//   bin                 NodeIO.write: indented JSON plus the buffer as a
//                       ".bin" file beside it (the peer's own default form)
// With TN_PEER_SYNC=1 each repetition also ends by flushing every file it
// wrote and then their folders, deepest first, to disk: the same durability
// our export gives its files, so the two sides do the same work.
// Prints one JSON line: {"files", "bytes" (of one repetition), "ms": [...]}.
// Usage: NODE_PATH=<node_modules> node gltf_transform_write.js INPUT OUTPUT REPS
'use strict';
const fs = require('fs');
const path = require('path');
const { performance } = require('perf_hooks');
const { Format, NodeIO } = require('@gltf-transform/core');

const kDataUriPrefix = 'data:application/octet-stream;base64,';

// The document as one compact self-contained file, the form our writer gives.
async function writeEmbedded(io, target, doc) {
    const { json, resources } = await io.writeJSON(doc, {
        format: Format.GLTF,
        basename: path.basename(target, '.gltf'),
    });
    for (const buffer of json.buffers || []) {
        const data = resources[buffer.uri];
        buffer.uri = kDataUriPrefix + Buffer.from(data.buffer, data.byteOffset, data.byteLength).toString('base64');
    }
    fs.writeFileSync(target, JSON.stringify(json));
}

function gltfFiles(root) {
    const found = [];
    for (const entry of fs.readdirSync(root, { withFileTypes: true })) {
        const full = path.join(root, entry.name);
        if (entry.isDirectory()) found.push(...gltfFiles(full));
        else if (entry.isFile() && entry.name.endsWith('.gltf')) found.push(full);
    }
    return found.sort();
}

function bytesUnder(root) {
    let n = 0;
    for (const entry of fs.readdirSync(root, { withFileTypes: true })) {
        const full = path.join(root, entry.name);
        n += entry.isDirectory() ? bytesUnder(full) : fs.statSync(full).size;
    }
    return n;
}

function syncTree(root) {
    const folders = [];
    const walk = (dir) => {
        folders.push(dir);
        for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
            const full = path.join(dir, entry.name);
            if (entry.isDirectory()) walk(full);
            else {
                const fd = fs.openSync(full, 'r');
                fs.fsyncSync(fd);
                fs.closeSync(fd);
            }
        }
    };
    walk(root);
    for (const dir of folders.reverse()) {
        const fd = fs.openSync(dir, 'r');
        fs.fsyncSync(fd);
        fs.closeSync(fd);
    }
}

async function main() {
    const [input, output, repsText] = process.argv.slice(2);
    const reps = Number(repsText);
    if (!input || !output || !(reps >= 1)) {
        process.stderr.write('usage: gltf_transform_write.js INPUT OUTPUT REPS\n');
        process.exit(2);
    }
    const sync = process.env.TN_PEER_SYNC === '1';
    const form = process.env.TN_PEER_FORM || 'embedded';
    if (form !== 'embedded' && form !== 'bin') {
        process.stderr.write('TN_PEER_FORM must be embedded or bin\n');
        process.exit(2);
    }
    const io = new NodeIO();
    const documents = [];
    for (const file of gltfFiles(input))
        documents.push({ target: path.join(output, path.relative(input, file)), doc: await io.read(file) });

    const ms = [];
    for (let r = 0; r < reps; ++r) {
        fs.rmSync(output, { recursive: true, force: true });
        const t0 = performance.now();
        for (const { target, doc } of documents) {
            fs.mkdirSync(path.dirname(target), { recursive: true });
            if (form === 'bin') await io.write(target, doc);
            else await writeEmbedded(io, target, doc);
        }
        if (sync) syncTree(output);
        ms.push(performance.now() - t0);
    }
    const bytes = bytesUnder(output);
    process.stdout.write(JSON.stringify({ files: documents.length, bytes, ms }) + '\n');
}

main().catch((error) => {
    process.stderr.write('gltf_transform_write: ' + (error && error.stack ? error.stack : error) + '\n');
    process.exit(1);
});
