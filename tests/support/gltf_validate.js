// Runs the Khronos glTF validator on one .gltf or .glb file and prints its
// report as JSON on standard output. Usage: node gltf_validate.js FILE
// (NODE_PATH must name the node_modules folder that holds gltf-validator).
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

const file = process.argv[2];
const bytes = new Uint8Array(fs.readFileSync(file));
validator
    .validateBytes(bytes, {
        uri: path.basename(file),
        maxIssues: 0,
        externalResourceFunction: (uri) =>
            new Promise((resolve, reject) => {
                fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)), (err, data) =>
                    err ? reject(err.toString()) : resolve(new Uint8Array(data)));
            }),
    })
    .then((report) => {
        process.stdout.write(JSON.stringify(report, null, 1) + '\n');
    })
    .catch((error) => {
        process.stderr.write('validator failed: ' + error + '\n');
        process.exit(2);
    });
