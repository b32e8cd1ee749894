// Checks documents against the program's JSON Schemas with ajv.
//
//   node json_schema_check.js <node_modules directory> <request.json>
//
// The request holds {"schemas": {name: schema}, "documents": [{"name",
// "schema", "data"}]}. Prints one JSON object: for each schema whether it is a
// valid draft-07 document and compiles, and for each document whether it
// validates, with ajv's error texts.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const load = createRequire(path.join(path.resolve(process.argv[2]), 'index.js'));
const ajvModule = load('ajv');
const Ajv = ajvModule.default || ajvModule;
const addFormatsModule = load('ajv-formats');
const addFormats = addFormatsModule.default || addFormatsModule;

const request = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const ajv = new Ajv({ allErrors: true, strict: false });
addFormats(ajv);

const schemas = {};
const validators = {};
for (const [name, schema] of Object.entries(request.schemas)) {
  const metaValid = ajv.validateSchema(schema);
  let compileError = null;
  try {
    validators[name] = ajv.compile(schema);
  } catch (e) {
    compileError = String(e.message || e);
  }
  schemas[name] = {
    draft07: schema.$schema === 'http://json-schema.org/draft-07/schema#' && metaValid === true,
    metaErrors: metaValid ? null : ajv.errorsText(ajv.errors),
    compileError,
  };
}

const documents = request.documents.map((doc) => {
  const validate = validators[doc.schema];
  if (!validate) return { name: doc.name, valid: false, errors: 'no validator for ' + doc.schema };
  const valid = validate(doc.data) === true;
  return { name: doc.name, valid, errors: valid ? '' : ajv.errorsText(validate.errors) };
});

process.stdout.write(JSON.stringify({ schemas, documents }) + '\n');
