// Test page: exposes the text, e-book and Office importers to browser tests.
import * as txtImport from '../../../src/ebooks/txtImport'
import * as ebookImport from '../../../src/ebooks/ebookImport'
import * as officeImport from '../../../src/ebooks/officeImport'
import * as officeCapture from '../../../src/ebooks/officeCoverCapture'
import * as base64 from '../../../src/bookfiles/base64'
import { keepFirstPage } from '../../../src/ebooks/officeFirstPage'

Object.assign(window, { __lab: { ...txtImport, ...ebookImport, ...officeImport, ...officeCapture, ...base64, keepFirstPage } })
