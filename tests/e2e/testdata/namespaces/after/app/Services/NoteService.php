<?php

namespace App\Services;

use App\Plivex\Modules\Note\Services\NoteServiceBase;

class NoteService extends NoteServiceBase
{
}
